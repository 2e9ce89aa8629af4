# 64-bit ARM (arm64, aarch64): Raspberry Pi 3, 4 and 5 with a 64-bit OS.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KORVA_CROSS_TRIPLE aarch64-linux-gnu)
set(KORVA_CROSS_QEMU aarch64)
set(KORVA_CROSS_LOADER ld-linux-aarch64.so.1)
set(KORVA_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/cross_linux.cmake)
