# IBM Z (s390x): the big-endian CPU Debian 12 still builds for, to show
# that nothing depends on the byte order.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(KORVA_CROSS_TRIPLE s390x-linux-gnu)
set(KORVA_CROSS_QEMU s390x)
set(KORVA_CROSS_LOADER ld64.so.1)
set(KORVA_DEB_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross_linux.cmake)
