# Debian's own packages of the target's architecture for the libraries that
# the cross compiler does not bring (libtelnet for korva-bridge, and zlib,
# which it needs), unpacked into <build>/target-root: found there by the
# build, linked against, and handed to qemu with the target's libraries.
# They are downloaded, never installed: installing them beside the
# machine's own (multiarch) would need the same version of the C library
# for both architectures, which Debian's archive does not always have.
# apt must know the architecture (dpkg --add-architecture ARCH, then
# apt-get update), as ./build.sh package ARCH and .ci/run see to.
set(KORVA_TARGET_PACKAGES libtelnet2 libtelnet-dev zlib1g)
set(KORVA_TARGET_ROOT ${CMAKE_BINARY_DIR}/target-root)
set(stamp ${KORVA_TARGET_ROOT}/.unpacked)
if(NOT EXISTS ${stamp})
  set(downloads ${CMAKE_BINARY_DIR}/target-packages)
  file(REMOVE_RECURSE ${downloads} ${KORVA_TARGET_ROOT})
  file(MAKE_DIRECTORY ${downloads} ${KORVA_TARGET_ROOT})
  list(TRANSFORM KORVA_TARGET_PACKAGES APPEND ":${KORVA_DEB_ARCH}" OUTPUT_VARIABLE wanted)
  execute_process(
    COMMAND apt-get download ${wanted}
    WORKING_DIRECTORY ${downloads}
    RESULT_VARIABLE status
    OUTPUT_QUIET
    ERROR_VARIABLE problems)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "apt-get download ${wanted} failed: ${problems}"
            "apt needs the architecture: dpkg --add-architecture ${KORVA_DEB_ARCH} && apt-get update")
  endif()
  file(GLOB debs ${downloads}/*.deb)
  foreach(deb IN LISTS debs)
    execute_process(COMMAND dpkg-deb -x ${deb} ${KORVA_TARGET_ROOT} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-deb -x ${deb} failed")
    endif()
    # What dpkg-shlibdeps would read from the package's control area.
    execute_process(COMMAND dpkg-deb -I ${deb} shlibs OUTPUT_VARIABLE shlibs ERROR_QUIET)
    file(APPEND ${KORVA_TARGET_ROOT}/shlibs.local "${shlibs}")
  endforeach()
  file(TOUCH ${stamp})
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${KORVA_TARGET_ROOT})
set(KORVA_TARGET_LIBRARIES ${KORVA_TARGET_ROOT}/usr/lib/${KORVA_CROSS_TRIPLE}:${KORVA_TARGET_ROOT}/lib/${KORVA_CROSS_TRIPLE})
# libtelnet's own NEEDED (zlib) is found at link time in the same root.
add_link_options(-Wl,-rpath-link,${KORVA_TARGET_LIBRARIES})
