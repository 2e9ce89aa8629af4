# Shared by the toolchain files: Debian's cross compiler for
# KORVA_CROSS_TRIPLE (g++-<triple>), whose C library and C++ runtime live in
# /usr/<triple>, and qemu-user to run what the build runs there (googletest's
# test listing, ctest). The toolchain file sets KORVA_CROSS_TRIPLE,
# KORVA_CROSS_QEMU (qemu's name for the CPU), KORVA_CROSS_LOADER (the
# target's dynamic loader) and KORVA_DEB_ARCH (Debian's name for the CPU).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${KORVA_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KORVA_CROSS_TRIPLE}-g++)

# cmake/target_packages.cmake adds the target's other libraries.
set(CMAKE_FIND_ROOT_PATH /usr/${KORVA_CROSS_TRIPLE})
set(CMAKE_LIBRARY_ARCHITECTURE ${KORVA_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# cmake/qemu.cmake refines this once the build tree exists.
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-${KORVA_CROSS_QEMU}-static /usr/${KORVA_CROSS_TRIPLE}/lib/${KORVA_CROSS_LOADER}
    --library-path /usr/${KORVA_CROSS_TRIPLE}/lib)
