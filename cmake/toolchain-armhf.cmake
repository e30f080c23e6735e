# Debian's armhf cross compiler (g++-arm-linux-gnueabihf); the tests run under qemu-arm-static.
set(VOKITRA_CROSS_TRIPLET arm-linux-gnueabihf)
set(VOKITRA_CROSS_PROCESSOR armv7l)
set(VOKITRA_CROSS_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# GCC notes at every std::vector insertion that its parameter passing changed in GCC 7.1: a
# matter only for code built by an older compiler, and all of it is built by this one.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
