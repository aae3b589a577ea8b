# 32-bit ARM Linux with hardware floating point (Debian armhf: ARMv7,
# Raspberry Pi 2 and later with a 32-bit OS), with Debian's
# g++-arm-linux-gnueabihf.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VANTOR_CROSS_TRIPLET arm-linux-gnueabihf)
set(VANTOR_QEMU_NAME qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# GCC notes that the passing of some 64-bit arguments changed in GCC 7.1;
# everything here is built by one compiler, so the note says nothing.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
