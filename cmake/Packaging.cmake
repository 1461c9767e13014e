# Installation layout and the Debian package quenlarch-helper.
# The program is a desktop application's private helper: it lives out of
# every user's PATH in a directory named after the package, with its modules
# beside it (the module loader looks beside the executable).
#   libexec/quenlarch-helper/helper            the program
#   libexec/quenlarch-helper/libhelper-*.so    its modules (helper/CMakeLists.txt)
#   share/quenlarch-helper/                    property list, entitlements, Node client,
#                                              the GNOME Shell extension's variants
#   share/man/man1/quenlarch-helper.1.gz       the manual page
# Included before helper/ so that every folder installs through these
# variables (paths relative to the install prefix).
include(GNUInstallDirs)
set(HELPER_PACKAGE_NAME quenlarch-helper)
set(HELPER_INSTALL_LIBEXECDIR ${CMAKE_INSTALL_LIBEXECDIR}/${HELPER_PACKAGE_NAME})
set(HELPER_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/${HELPER_PACKAGE_NAME})

# helper_install_configured(TEMPLATE DESTINATION): installs TEMPLATE into
# DESTINATION (relative to the prefix), without a trailing ".in" in its
# name, with @HELPER_EXECUTABLE@ replaced by
# the absolute path of the installed program. The path is filled in at
# install time, so it names the prefix actually installed into: /usr in the
# package (/usr/libexec/quenlarch-helper/helper), the --prefix of a
# `cmake --install`.
function(helper_install_configured template destination)
  get_filename_component(name ${template} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  set(staged ${CMAKE_BINARY_DIR}/install-configured/${destination}/${name})
  install(CODE "
    set(HELPER_EXECUTABLE \"\${CMAKE_INSTALL_PREFIX}/${HELPER_INSTALL_LIBEXECDIR}/helper\")
    configure_file(\"${template}\" \"${staged}\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\" TYPE FILE FILES \"${staged}\")")
endfunction()

find_program(GZIP_PROGRAM gzip REQUIRED)
set(HELPER_MAN_SOURCE ${PROJECT_SOURCE_DIR}/docs/helper.1)
set(HELPER_MAN_GZ ${PROJECT_BINARY_DIR}/helper.1.gz)
# -n leaves the name and time out of the header, so the file is reproducible.
add_custom_command(OUTPUT ${HELPER_MAN_GZ}
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${HELPER_MAN_SOURCE} > ${HELPER_MAN_GZ}
  DEPENDS ${HELPER_MAN_SOURCE} VERBATIM)
add_custom_target(helper_man ALL DEPENDS ${HELPER_MAN_GZ})
install(FILES ${HELPER_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  RENAME ${HELPER_PACKAGE_NAME}.1.gz)

install(FILES
  ${PROJECT_SOURCE_DIR}/helper/resources/Info.plist
  ${PROJECT_SOURCE_DIR}/helper/resources/helper.entitlements
  DESTINATION ${HELPER_INSTALL_DATADIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/clients/node/
  DESTINATION ${HELPER_INSTALL_DATADIR}/node-client
  PATTERN test EXCLUDE PATTERN node_modules EXCLUDE PATTERN .gitignore EXCLUDE)

# The package's copyright file and changelog, in /usr/share/doc/PACKAGE as
# Debian expects of every package. The changelog's newest entry must carry
# the project's version.
set(HELPER_PACKAGE_MAINTAINER "quenlarch-helper maintainers <maintainers@quenlarch.example>"
  CACHE STRING "Maintainer of the Debian package: a name and a mail address")
include(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.cmake)
set(HELPER_DEBIAN_DOC ${PROJECT_BINARY_DIR}/debian-doc)
helper_debian_copyright(${HELPER_DEBIAN_DOC}/copyright)
set(HELPER_CHANGELOG ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
file(STRINGS ${HELPER_CHANGELOG} newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^${HELPER_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog: the newest entry is not version ${PROJECT_VERSION}")
endif()
set(HELPER_CHANGELOG_GZ ${HELPER_DEBIAN_DOC}/changelog.gz)
add_custom_command(OUTPUT ${HELPER_CHANGELOG_GZ}
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${HELPER_CHANGELOG} > ${HELPER_CHANGELOG_GZ}
  DEPENDS ${HELPER_CHANGELOG} VERBATIM)
add_custom_target(helper_changelog ALL DEPENDS ${HELPER_CHANGELOG_GZ})
install(FILES ${HELPER_DEBIAN_DOC}/copyright ${HELPER_CHANGELOG_GZ}
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${HELPER_PACKAGE_NAME})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${HELPER_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${HELPER_PACKAGE_MAINTAINER}")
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
# helper_library_package(SONAME VAR): the package of this system that holds
# the library SONAME (libpipewire-0.3.so.0 is in libpipewire-0.3-0 on Debian
# 12, in libpipewire-0.3-0t64 on Debian 13); FALLBACK when dpkg does not
# know it.
function(helper_library_package soname fallback var)
  find_library(path_${soname} NAMES ${soname} NO_CACHE)
  set(package ${fallback})
  if(path_${soname})
    get_filename_component(real ${path_${soname}} REALPATH)
    execute_process(COMMAND dpkg-query -S ${real} OUTPUT_VARIABLE owner
                    RESULT_VARIABLE rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(rc EQUAL 0 AND owner MATCHES "^([^:, ]+)")
      set(package ${CMAKE_MATCH_1})
    endif()
  endif()
  set(${var} ${package} PARENT_SCOPE)
endfunction()
# Loaded at run time rather than linked: the Korean and English models that
# ocr opens, libdbus, which the accessibility calls open on first use, and
# PipeWire's client library, opened for screenshots in a GNOME Wayland
# session. CPack adds the computed library list to these.
helper_library_package(libdbus-1.so.3 libdbus-1-3 HELPER_DBUS_PACKAGE)
helper_library_package(libpipewire-0.3.so.0 libpipewire-0.3-0 HELPER_PIPEWIRE_PACKAGE)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "tesseract-ocr-kor, tesseract-ocr-eng, ${HELPER_DBUS_PACKAGE}, ${HELPER_PIPEWIRE_PACKAGE}")
# Session services some commands talk to: the accessibility bus (ax,
# frontmost focus), the calendar store (calendar), an icon theme (icon).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "at-spi2-core, evolution-data-server, hicolor-icon-theme")
# The GNOME Shell extension: postinst links the variant the installed Shell
# loads (also when the trigger reports a new gnome-shell), prerm removes the
# link (gnome-shell-extension/CMakeLists.txt).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/cmake/debian/postinst
  ${PROJECT_SOURCE_DIR}/cmake/debian/prerm
  ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
