# Debian's arm64 cross compiler (g++-aarch64-linux-gnu); the tests run under qemu-aarch64-static.
set(VOKITRA_CROSS_TRIPLET aarch64-linux-gnu)
set(VOKITRA_CROSS_PROCESSOR aarch64)
set(VOKITRA_CROSS_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
