# How qemu-user runs the target's programs here: the target's loader from
# the cross compiler's /usr/<triple>/lib is started by name with that folder
# and cmake/target_packages.cmake's as its library path. qemu's -L would do the same by laying a root over the
# host's, but it lays it over "/" too, so that a walk from "/" would find
# the overlay instead of the host's folders. On a big-endian target the
# host's little-endian C.UTF-8 locale cannot load, so one made for the
# target's byte order is handed over through LOCPATH. .ci/qemu_tests.sh
# starts korva in the end-to-end tests the same way.
set(KORVA_QEMU qemu-${KORVA_CROSS_QEMU}-static CACHE INTERNAL "qemu-user for the target")
set(KORVA_QEMU_LIBRARIES /usr/${KORVA_CROSS_TRIPLE}/lib:${KORVA_TARGET_LIBRARIES}
    CACHE INTERNAL "the target's libraries: the cross compiler's, then its own packages'")
set(KORVA_QEMU_LOADER /usr/${KORVA_CROSS_TRIPLE}/lib/${KORVA_CROSS_LOADER} CACHE INTERNAL "the target's loader")
set(KORVA_QEMU_LOCALES "" CACHE INTERNAL "LOCPATH for the target, or empty")
set(environment)
if(CMAKE_CXX_BYTE_ORDER STREQUAL "BIG_ENDIAN")
  set(KORVA_QEMU_LOCALES ${CMAKE_BINARY_DIR}/qemu-locales CACHE INTERNAL "LOCPATH for the target")
  set(locale ${KORVA_QEMU_LOCALES}/C.utf8)
  if(NOT EXISTS ${locale}/LC_CTYPE)
    find_program(KORVA_LOCALEDEF localedef REQUIRED)
    if(NOT EXISTS /usr/share/i18n/locales/C)
      message(FATAL_ERROR "the C locale's source is missing: install the locales package")
    endif()
    file(MAKE_DIRECTORY ${KORVA_QEMU_LOCALES})
    execute_process(
      COMMAND ${KORVA_LOCALEDEF} --big-endian -i C -f UTF-8 ${locale}
      RESULT_VARIABLE made)
    if(NOT made EQUAL 0 OR NOT EXISTS ${locale}/LC_CTYPE)
      message(FATAL_ERROR "localedef --big-endian could not make ${locale}")
    endif()
  endif()
  set(environment -E LOCPATH=${KORVA_QEMU_LOCALES})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${KORVA_QEMU} ${environment} ${KORVA_QEMU_LOADER} --library-path ${KORVA_QEMU_LIBRARIES})
