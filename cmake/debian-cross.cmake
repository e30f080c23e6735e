# A cross build with Debian's cross compiler for VOKITRA_CROSS_TRIPLET and the target's multiarch
# libraries (dpkg --add-architecture), whose programs and tests run under qemu-user-static.
#
# Included by the toolchain files, which set VOKITRA_CROSS_TRIPLET, VOKITRA_CROSS_PROCESSOR and
# VOKITRA_CROSS_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VOKITRA_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${VOKITRA_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VOKITRA_CROSS_TRIPLET}-g++)

# The target's libraries and their pkg-config files lie in Debian's multiarch folders of the
# build machine's own tree; the build machine's must never be found instead.
set(CMAKE_LIBRARY_ARCHITECTURE ${VOKITRA_CROSS_TRIPLET})
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${VOKITRA_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# CTest starts each test program, and its list of cases, through the emulator. What a test
# starts in turn (the program, the collector) is run by the kernel's binfmt_misc entry that
# qemu-user-static installs, which scripts/bootstrap makes sure of.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${VOKITRA_CROSS_QEMU})
