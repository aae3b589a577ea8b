# 64-bit ARM Linux (Raspberry Pi 3/4/5 with a 64-bit OS and other arm64
# boards), with Debian's g++-aarch64-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VANTOR_CROSS_TRIPLET aarch64-linux-gnu)
set(VANTOR_QEMU_NAME qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
