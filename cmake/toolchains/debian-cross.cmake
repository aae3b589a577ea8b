# Shared part of the ARM toolchain files: Debian's cross compiler for
# VANTOR_CROSS_TRIPLET, with GoogleTest and Google Benchmark from Debian's
# multiarch packages (/usr/lib/<triplet>; tests/cross/install-deps.sh
# installs them), and qemu's user-mode emulator to run the target's programs
# on the build machine: CTest runs the tests through it and
# gtest_discover_tests lists them through it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VANTOR_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VANTOR_CROSS_TRIPLET}-g++)

# The emulator is called directly (binfmt registration is not needed) with
# the cross C library's root for the dynamic loader. The programs load the
# cross toolchain's C and C++ runtime, which they were linked against: the
# multiarch libc6 that the packages above bring sits in /lib/<triplet> and
# in the loader's cache, and is of another Debian revision than the cross
# toolchain's loader; mixed, a forked child hangs.
find_program(VANTOR_QEMU ${VANTOR_QEMU_NAME} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${VANTOR_QEMU} -L /usr/${VANTOR_CROSS_TRIPLET} -E LD_LIBRARY_PATH=/usr/${VANTOR_CROSS_TRIPLET}/lib)

# pkg-config finds the target's libraries (libmicrohttpd for vantor-web),
# not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VANTOR_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
