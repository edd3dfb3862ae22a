# What make dist ships, and how CPack packs it. The Windows build makes the zip; the
# native release build makes the .deb of sfdfix, with the program linked dynamically as
# Debian expects, and the tarball, with the program linked statically so that it runs
# on any Linux (PALVORIN_STATIC_SFDFIX). Included from the top CMakeLists.txt after the
# programs are defined.
set(PALVORIN_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(PALVORIN_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
# No real address yet: whoever publishes the packages sets their own.
set(PALVORIN_MAINTAINER "The Palvorin developers <palvorin@example.org>" CACHE STRING
  "Maintainer field of the .deb")
set(PALVORIN_DEBIAN_RELEASE 1)
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" PALVORIN_LINUX_ARCH)

set(CPACK_PACKAGE_NAME palvorin)
set(CPACK_PACKAGE_VENDOR "The Palvorin developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "repair downsampled Sofdec movies for the Dreamcast")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# cpack installs what the build has made and builds nothing itself: make dist builds
# only the programs, and the Windows tests make the zip while other tests run.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

if(WIN32)
  # A zip of four files, no folder inside: both programs beside their two texts,
  # which get Windows line ends for Notepad.
  install(TARGETS Palvorin RUNTIME DESTINATION . COMPONENT programs)
  configure_file(${PALVORIN_PACKAGING}/README.txt ${PALVORIN_PACKAGING_OUT}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PALVORIN_PACKAGING_OUT}/LICENSE.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PALVORIN_PACKAGING_OUT}/README.txt ${PALVORIN_PACKAGING_OUT}/LICENSE.txt
          DESTINATION . COMPONENT programs)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME palvorin-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  # sfdfix's man page, compressed as Debian wants it, for both packages.
  configure_file(${PALVORIN_PACKAGING}/sfdfix.1.in ${PALVORIN_PACKAGING_OUT}/sfdfix.1 @ONLY)
  add_custom_command(OUTPUT ${PALVORIN_PACKAGING_OUT}/sfdfix.1.gz
    COMMAND gzip -9nc sfdfix.1 > sfdfix.1.gz
    DEPENDS ${PALVORIN_PACKAGING_OUT}/sfdfix.1
    WORKING_DIRECTORY ${PALVORIN_PACKAGING_OUT}
    VERBATIM)
  # The Debian changelog, likewise compressed.
  configure_file(${PALVORIN_PACKAGING}/changelog.Debian.in
                 ${PALVORIN_PACKAGING_OUT}/changelog.Debian @ONLY)
  add_custom_command(OUTPUT ${PALVORIN_PACKAGING_OUT}/changelog.Debian.gz
    COMMAND gzip -9nc changelog.Debian > changelog.Debian.gz
    DEPENDS ${PALVORIN_PACKAGING_OUT}/changelog.Debian
    WORKING_DIRECTORY ${PALVORIN_PACKAGING_OUT}
    VERBATIM)
  add_custom_target(sfdfix_docs ALL DEPENDS ${PALVORIN_PACKAGING_OUT}/sfdfix.1.gz
                                            ${PALVORIN_PACKAGING_OUT}/changelog.Debian.gz)
  # A README for each package: the tarball's, at its top, tells how to run sfdfix and
  # read its man page from there, and how to install them; the .deb's where its
  # copyright is.
  foreach(package deb tarball)
    configure_file(${PALVORIN_PACKAGING}/README.${package}.in
                   ${PALVORIN_PACKAGING_OUT}/${package}/README @ONLY)
  endforeach()

  # Debian's machine-readable copyright file, with the licence text from LICENSE.
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
  set(copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: Palvorin\n"
    "\n"
    "Files: *\n"
    "Copyright: 2026 The Palvorin developers\n"
    "License: Expat\n")
  foreach(line IN LISTS license_lines)
    if(line MATCHES "^MIT License$")
      continue()
    elseif(line STREQUAL "")
      list(APPEND copyright " .\n")
    else()
      list(APPEND copyright " ${line}\n")
    endif()
  endforeach()
  string(JOIN "" copyright ${copyright})
  file(WRITE ${PALVORIN_PACKAGING_OUT}/copyright "${copyright}")

  # Four parts: the dynamic sfdfix (component sfdfix, src/sfdfix/CMakeLists.txt) and
  # the man page in the .deb, with its README, copyright and changelog; the man page
  # in the tarball too, with the static sfdfix, its README.txt at the top, where one
  # who unpacks it looks first, and the licence. The tarball's part is left out of a
  # plain install, which gets the .deb's layout.
  set(doc share/doc/sfdfix)
  install(FILES ${PALVORIN_PACKAGING_OUT}/sfdfix.1.gz DESTINATION share/man/man1
          COMPONENT manual)
  install(FILES ${PALVORIN_PACKAGING_OUT}/deb/README ${PALVORIN_PACKAGING_OUT}/copyright
                ${PALVORIN_PACKAGING_OUT}/changelog.Debian.gz
          DESTINATION ${doc} COMPONENT debian)
  install(FILES ${PALVORIN_PACKAGING_OUT}/tarball/README DESTINATION . RENAME README.txt
          COMPONENT tarball EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${doc} COMPONENT tarball
          EXCLUDE_FROM_ALL)

  # Without the static program there is no tarball to make.
  set(CPACK_GENERATOR DEB)
  if(PALVORIN_STATIC_SFDFIX)
    list(APPEND CPACK_GENERATOR TGZ)
  endif()
  set(CPACK_PACKAGE_FILE_NAME sfdfix-${PROJECT_VERSION}-linux-${PALVORIN_LINUX_ARCH})
  set(CPACK_DEBIAN_PACKAGE_NAME sfdfix)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${PALVORIN_DEBIAN_RELEASE})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PALVORIN_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION video)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Below the summary line above.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A Sofdec movie (.sfd) made with an SFD multiplexer older than version 1.07\n"
    "no longer plays on the Dreamcast once it has been downsampled. sfdfix\n"
    "writes a playable movie from the original and the downsampled one: the\n"
    "original's header followed by the downsampled movie's body.\n"
    ".\n"
    "It is the command-line companion of Palvorin, the same repair in a window\n"
    "for Windows.")
  string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
  # Each generator installs only its parts (see CPackOptions.cmake.in).
  set(CPACK_PROJECT_CONFIG_FILE ${PALVORIN_PACKAGING_OUT}/CPackOptions.cmake)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackOptions.cmake.in
                 ${CPACK_PROJECT_CONFIG_FILE} @ONLY)
endif()

include(CPack)
