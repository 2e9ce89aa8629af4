# Run by cpack for a cross-built Debian package (CPACK_PROJECT_CONFIG_FILE):
# the Depends on the target's own C and C++ runtime packages.
#
# cpack's own dpkg-shlibdeps call looks for the libraries on this machine
# and cannot find the target's. Here dpkg-shlibdeps reads them from the
# cross compiler's folder instead (-l, and DEB_HOST_ARCH for the target's
# multiarch folders). Those libraries belong to Debian's *-cross packages,
# whose shlibs and symbols files name the target's packages as
# "libc6:arm64" or "libgcc-s1-arm64-cross": both are turned into the plain
# names a package of that architecture depends on. A library they give no
# version for (libstdc++6) gets the version of the runtime linked against.
#
# Set by the generated file that includes this one: KORVA_DEB_PROGRAMS (the
# packaged programs in the build tree); in CPackConfig.cmake:
# CPACK_DEBIAN_PACKAGE_ARCHITECTURE, CPACK_KORVA_CROSS_LIBRARIES (the
# folders of the target's libraries) and CPACK_KORVA_SHLIBS_LOCAL (the
# shlibs of the target packages that cmake/target_packages.cmake unpacked).
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR NOT CPACK_KORVA_CROSS_LIBRARIES)
  return()
endif()
set(arch ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
find_program(KORVA_SHLIBDEPS dpkg-shlibdeps)
if(NOT KORVA_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps is missing: install dpkg-dev")
endif()

# dpkg-shlibdeps wants to be run from the top of a Debian source tree.
set(work ${CPACK_TOPLEVEL_DIRECTORY}/korva-depends)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/debian)
file(TOUCH ${work}/debian/control)
# The target's own packages were unpacked, not installed: what their shlibs
# files say is handed over as the source tree's own.
if(EXISTS "${CPACK_KORVA_SHLIBS_LOCAL}")
  file(COPY_FILE ${CPACK_KORVA_SHLIBS_LOCAL} ${work}/debian/shlibs.local)
endif()
list(TRANSFORM CPACK_KORVA_CROSS_LIBRARIES PREPEND "-l" OUTPUT_VARIABLE folders)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${arch}
          ${KORVA_SHLIBDEPS} -O ${folders} ${KORVA_DEB_PROGRAMS}
  WORKING_DIRECTORY ${work}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE found
  ERROR_VARIABLE problems)
file(REMOVE_RECURSE ${work})
if(NOT status EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=")
  message(FATAL_ERROR "dpkg-shlibdeps failed for ${arch}: ${problems}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" found "${found}")
string(STRIP "${found}" found)
string(REPLACE ", " ";" found "${found}")

set(depends)
foreach(entry IN LISTS found)
  string(REPLACE "-${arch}-cross" "" entry "${entry}")
  string(REPLACE ":${arch}" "" entry "${entry}")
  if(NOT entry MATCHES "[(|]")
    execute_process(
      COMMAND dpkg-query -W -f=\${Version} ${entry}-${arch}-cross
      RESULT_VARIABLE status
      OUTPUT_VARIABLE version
      ERROR_QUIET)
    # 12.2.0-14cross1: the upstream version.
    string(REGEX REPLACE "-[^-]*$" "" version "${version}")
    if(status EQUAL 0 AND version)
      set(entry "${entry} (>= ${version})")
    endif()
  endif()
  list(APPEND depends "${entry}")
endforeach()
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
