# Debian's armhf cross compiler (g++-arm-linux-gnueabihf); the tests run under qemu-arm-static.
set(VOKITRA_CROSS_TRIPLET arm-linux-gnueabihf)
set(VOKITRA_CROSS_PROCESSOR armv7l)
set(VOKITRA_CROSS_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
