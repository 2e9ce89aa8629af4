# Installation layout and the Debian package.
#
# Only the two programs (korva and korva-bridge), their manual pages, the
# README, the user's guides in docs/ and the examples (the sample host
# directory, and the DOSBox files of the door) are installed; the tests,
# benchmarks, fuzz targets and korva-make-host are development tools and
# carry no install rules.

include(GNUInstallDirs)

set(KORVA_PROGRAMS korva)
if(TARGET korva-bridge)
  list(APPEND KORVA_PROGRAMS korva-bridge)
endif()
install(TARGETS ${KORVA_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The pages in the tree carry the version themselves, so that `man -l` shows
# it; tests/package/check_package.sh checks that it is the project's.
set(KORVA_MAN_DIR ${CMAKE_BINARY_DIR}/man)
find_program(KORVA_GZIP gzip)
foreach(page ${KORVA_PROGRAMS})
  configure_file(${CMAKE_SOURCE_DIR}/docs/${page}.1 ${KORVA_MAN_DIR}/${page}.1 COPYONLY)
  # Debian installs manual pages compressed; -n keeps the archive free of the
  # build's time stamp so that rebuilt packages are identical.
  if(KORVA_GZIP)
    add_custom_command(
      OUTPUT ${KORVA_MAN_DIR}/${page}.1.gz
      COMMAND ${KORVA_GZIP} -9 -n -k -f ${page}.1
      DEPENDS ${KORVA_MAN_DIR}/${page}.1
      WORKING_DIRECTORY ${KORVA_MAN_DIR}
      COMMENT "Compressing the manual page ${page}.1"
      VERBATIM)
    add_custom_target(${page}-manpage ALL DEPENDS ${KORVA_MAN_DIR}/${page}.1.gz)
    install(FILES ${KORVA_MAN_DIR}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${KORVA_MAN_DIR}/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The guides keep the folder they have in the tree, so that the README's
# links to them hold in the installed copy too.
install(FILES ${CMAKE_SOURCE_DIR}/docs/BBS.md ${CMAKE_SOURCE_DIR}/docs/DOSBOX.md
              ${CMAKE_SOURCE_DIR}/docs/GUARANTEES.md ${CMAKE_SOURCE_DIR}/docs/INSTALL.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# Debian wants the changelog compressed, without a time stamp in the archive.
if(KORVA_GZIP)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
    COMMAND ${KORVA_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
    COMMENT "Compressing the changelog")
  add_custom_target(korva-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
# Bulletins a demo run left in the sample's folder are not part of it, and
# bbs.host is the generator's input, which only the source tree has.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples DESTINATION ${CMAKE_INSTALL_DOCDIR}
        REGEX "examples/bbs/BULL/[^/]+$" EXCLUDE
        REGEX "examples/bbs\\.host$" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/examples/bbs/BULL/.keep
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/bbs/BULL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KORVA maintainers")
set(CPACK_PACKAGE_CONTACT "KORVA maintainers <korva@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME korva)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KORVA maintainers <korva@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary line in front of this text; a line that starts with
# a blank would be shown verbatim, so the lines start in column 1.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KORVA reads the user file of a DOS-era BBS host (USER.CTL, found
through GTPATH and the host's GT.CNF) and writes a Top User Report: the top
uploaders, callers and downloaders and the host's totals. In bulletin mode
it writes an ANSI and a plain bulletin for the host to show its callers; run
as a door it shows the report to the caller who is online. korva-bridge
brings the door to the callers of a DOS BBS that runs inside DOSBox.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build (cmake/toolchain-*.cmake) packages for its target, with the
# Depends that cmake/deb_depends.cmake works out from the target's libraries.
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KORVA_DEB_ARCH})
  # The cross compiler's libraries, then the target's own packages' (libtelnet).
  set(CPACK_KORVA_CROSS_LIBRARIES /usr/${KORVA_CROSS_TRIPLE}/lib ${KORVA_TARGET_ROOT}/usr/lib/${KORVA_CROSS_TRIPLE}
      ${KORVA_TARGET_ROOT}/lib/${KORVA_CROSS_TRIPLE})
  set(CPACK_KORVA_SHLIBS_LOCAL ${KORVA_TARGET_ROOT}/shlibs.local)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackDebDepends.cmake)
  set(KORVA_DEB_FILES "")
  foreach(program ${KORVA_PROGRAMS})
    list(APPEND KORVA_DEB_FILES "$<TARGET_FILE:${program}>")
  endforeach()
  string(JOIN ";" KORVA_DEB_FILES ${KORVA_DEB_FILES})
  file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT
       "set(KORVA_DEB_PROGRAMS \"${KORVA_DEB_FILES}\")
include(\"${CMAKE_SOURCE_DIR}/cmake/deb_depends.cmake\")
")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
