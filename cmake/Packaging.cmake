# Installation layout and the Debian package.
#   bin/helper                    the program
#   lib/helper/libhelper-*.so     its modules (installed by helper/CMakeLists.txt)
#   share/man/man1/helper.1.gz    the manual page
#   share/helper/                 the property list, the entitlements, the Node client
include(GNUInstallDirs)

find_program(GZIP_PROGRAM gzip REQUIRED)
set(HELPER_MAN_SOURCE ${PROJECT_SOURCE_DIR}/docs/helper.1)
set(HELPER_MAN_GZ ${PROJECT_BINARY_DIR}/helper.1.gz)
# -n leaves the name and time out of the header, so the file is reproducible.
add_custom_command(OUTPUT ${HELPER_MAN_GZ}
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${HELPER_MAN_SOURCE} > ${HELPER_MAN_GZ}
  DEPENDS ${HELPER_MAN_SOURCE} VERBATIM)
add_custom_target(helper_man ALL DEPENDS ${HELPER_MAN_GZ})
install(FILES ${HELPER_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES
  ${PROJECT_SOURCE_DIR}/helper/resources/Info.plist
  ${PROJECT_SOURCE_DIR}/helper/resources/helper.entitlements
  DESTINATION ${CMAKE_INSTALL_DATADIR}/helper)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/clients/node/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/helper/node-client
  PATTERN test EXCLUDE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME helper)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "helper developers <helper@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "operating-system jobs for a screen-logging desktop application")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Answers the jobs that need the operating system: a snapshot of the\n\
foreground, screenshots that leave out chosen applications, movie segments\n\
of screenshots, OCR, accessibility text, calendar events, application icons,\n\
permissions and idle time; one-shot or as a co-process speaking JSON lines.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Depends comes from the libraries the program and its modules really link
# (dpkg-shlibdeps over every ELF file in the package).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time rather than linked: the Korean and English models that
# ocr opens, and libdbus, which the accessibility calls open on first use.
# CPack adds the computed library list to these.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tesseract-ocr-kor, tesseract-ocr-eng, libdbus-1-3")
# Session services some commands talk to: the accessibility bus (ax,
# frontmost focus), the calendar store (calendar), an icon theme (icon).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "at-spi2-core, evolution-data-server, hicolor-icon-theme")
include(CPack)
