# 32-bit ARM with hardware floating point (armhf): Raspberry Pi OS's
# traditional flavour. char is unsigned, and long and size_t are 32 bits.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(KORVA_CROSS_TRIPLE arm-linux-gnueabihf)
set(KORVA_CROSS_QEMU arm)
set(KORVA_CROSS_LOADER ld-linux-armhf.so.3)
set(KORVA_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/cross_linux.cmake)
