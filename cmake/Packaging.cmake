# What make dist ships, as install components that scripts/pack.sh packs: the Windows
# build's zip (component programs); from the native release build the tarball, with
# sfdfix linked statically so that it runs on any Linux (PALVORIN_STATIC_SFDFIX,
# components manual and tarball). The .deb is built by debian/ from the same install
# (the default components: sfdfix, manual, debian). Included from the top
# CMakeLists.txt after the programs are defined.
set(PALVORIN_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(PALVORIN_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" PALVORIN_LINUX_ARCH)
# The install needs only what the build has made: make dist builds only the programs.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# version_of PACKAGE VARIABLE: the Debian version of an installed package, for the
# notices of what the programs link in.
function(version_of package variable)
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
    OUTPUT_VARIABLE version RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR version STREQUAL "")
    message(FATAL_ERROR "dpkg knows no ${package}, whose version the licence notices name")
  endif()
  set(${variable} ${version} PARENT_SCOPE)
endfunction()
set(GCC_VERSION ${CMAKE_CXX_COMPILER_VERSION})

if(WIN32)
  # The zip's name, without .zip, for scripts/pack.sh.
  file(CONFIGURE OUTPUT ${PALVORIN_PACKAGING_OUT}/package-name
       CONTENT "palvorin-${PROJECT_VERSION}-win32\n")
  # A zip of four files, no folder inside: both programs beside their two texts,
  # which get Windows line ends for Notepad. LICENSE.txt is ours followed by the
  # notices of mingw-w64's runtime and winpthreads, which both programs link in.
  install(TARGETS Palvorin RUNTIME DESTINATION . COMPONENT programs)
  configure_file(${PALVORIN_PACKAGING}/README.txt ${PALVORIN_PACKAGING_OUT}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  set(PALVORIN_MINGW_COPYRIGHT /usr/share/doc/mingw-w64-common/copyright CACHE FILEPATH
    "Debian's copyright file of mingw-w64, whose notices the zip's LICENSE.txt carries")
  execute_process(
    COMMAND awk -f ${PROJECT_SOURCE_DIR}/cmake/MingwNotices.awk ${PALVORIN_MINGW_COPYRIGHT}
            ${PALVORIN_MINGW_COPYRIGHT}
    OUTPUT_VARIABLE mingw_notices COMMAND_ERROR_IS_FATAL ANY)
  version_of(mingw-w64-i686-dev MINGW_VERSION)
  # The compiler's own version reads 12.0.0 here: the runtime's package says which.
  version_of(gcc-mingw-w64-i686-posix-runtime GCC_VERSION)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  file(READ ${PALVORIN_PACKAGING}/notices-windows.txt notices_header)
  string(CONFIGURE "${notices_header}" notices_header @ONLY)
  string(STRIP "${license}${notices_header}${mingw_notices}" license)
  string(REPLACE "\n" "\r\n" license "${license}\n")
  file(WRITE ${PALVORIN_PACKAGING_OUT}/LICENSE.txt "${license}")
  install(FILES ${PALVORIN_PACKAGING_OUT}/README.txt ${PALVORIN_PACKAGING_OUT}/LICENSE.txt
          DESTINATION . COMPONENT programs)
else()
  file(CONFIGURE OUTPUT ${PALVORIN_PACKAGING_OUT}/package-name
       CONTENT "sfdfix-${PROJECT_VERSION}-linux-${PALVORIN_LINUX_ARCH}\n")
  # sfdfix's man page, compressed as Debian wants it, for both packages; dated with
  # the release in RELEASE.
  configure_file(${PALVORIN_PACKAGING}/sfdfix.1.in ${PALVORIN_PACKAGING_OUT}/sfdfix.1 @ONLY)
  add_custom_command(OUTPUT ${PALVORIN_PACKAGING_OUT}/sfdfix.1.gz
    COMMAND gzip -9nc sfdfix.1 > sfdfix.1.gz
    DEPENDS ${PALVORIN_PACKAGING_OUT}/sfdfix.1
    WORKING_DIRECTORY ${PALVORIN_PACKAGING_OUT}
    VERBATIM)
  set(docs ${PALVORIN_PACKAGING_OUT}/sfdfix.1.gz)
  if(PALVORIN_STATIC_SFDFIX)
    # The tarball's notices: the licence of each library linked into its sfdfix and of
    # the case table, and those of the C library's members the link took, from its
    # link map, after each link (cmake/GlibcNotices.cmake).
    version_of(libc6-dev GLIBC_VERSION)
    string(REGEX REPLACE "^([0-9]+:)?([^-]+)-.*$" "\\2" glibc_upstream "${GLIBC_VERSION}")
    set(PALVORIN_GLIBC_COPYRIGHT /usr/share/doc/libc6/copyright CACHE FILEPATH
      "Debian's copyright file of glibc, whose notices the tarball's NOTICES carries")
    file(STRINGS ${PALVORIN_CASE_FOLDING} case_folding_header LIMIT_COUNT 1)
    string(REGEX REPLACE "^# *" "" PALVORIN_CASE_FOLDING_NAME "${case_folding_header}")
    file(READ ${PALVORIN_PACKAGING}/notices-tarball.txt notices)
    file(READ ${PALVORIN_PACKAGING}/notices-unicode.txt unicode)
    string(CONFIGURE "${notices}${unicode}" notices @ONLY)
    file(CONFIGURE OUTPUT ${PALVORIN_PACKAGING_OUT}/tarball/NOTICES.head CONTENT "${notices}" @ONLY)
    set(notices_file ${PALVORIN_PACKAGING_OUT}/tarball/NOTICES)
    set(table ${PALVORIN_PACKAGING}/glibc-notices.txt)
    add_custom_command(OUTPUT ${notices_file}
      COMMAND ${CMAKE_COMMAND} -DMAP=${PALVORIN_STATIC_SFDFIX_MAP} -DTABLE=${table}
              -DCOPYRIGHT=${PALVORIN_GLIBC_COPYRIGHT} -DGLIBC=${glibc_upstream}
              -DHEAD=${PALVORIN_PACKAGING_OUT}/tarball/NOTICES.head
              -DLGPL=/usr/share/common-licenses/LGPL-2.1 -DOUTPUT=${notices_file}
              -P ${PROJECT_SOURCE_DIR}/cmake/GlibcNotices.cmake
      DEPENDS sfdfix_static ${table} ${PALVORIN_PACKAGING_OUT}/tarball/NOTICES.head
              ${PROJECT_SOURCE_DIR}/cmake/GlibcNotices.cmake ${PALVORIN_GLIBC_COPYRIGHT}
      VERBATIM)
    list(APPEND docs ${notices_file})
  endif()
  add_custom_target(sfdfix_docs ALL DEPENDS ${docs})
  # A README for each package: the tarball's, at its top, tells how to run sfdfix and
  # read its man page from there, and how to install them; the .deb's where its
  # copyright is.
  foreach(package deb tarball)
    configure_file(${PALVORIN_PACKAGING}/README.${package}.in
                   ${PALVORIN_PACKAGING_OUT}/${package}/README @ONLY)
  endforeach()

  # Three parts in a plain install, which is the .deb's layout (debian/ adds the
  # copyright and the changelog), each where GNUInstallDirs says: the dynamic sfdfix
  # (component sfdfix, src/sfdfix/CMakeLists.txt), the man page with the bash
  # completion, and the .deb's README with the licence. The tarball's part
  # is left out of it: the static sfdfix, README.txt at the top, where one who unpacks
  # it looks first, the licence, and the notices of the C library it links in.
  set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/sfdfix)
  install(FILES ${PALVORIN_PACKAGING_OUT}/sfdfix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT manual)
  # The bash completion beside it, where Debian's bash-completion loads it by the
  # command's name, in both packages.
  install(FILES ${PALVORIN_PACKAGING}/sfdfix.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME sfdfix
          COMPONENT manual)
  install(FILES ${PALVORIN_PACKAGING_OUT}/deb/README DESTINATION ${doc} COMPONENT debian)
  # The licence beside them in a plain install (debian/rules leaves it out of the .deb,
  # whose copyright file holds it).
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${doc} COMPONENT debian)
  install(FILES ${PALVORIN_PACKAGING_OUT}/tarball/README DESTINATION . RENAME README.txt
          COMPONENT tarball EXCLUDE_FROM_ALL)
  if(PALVORIN_STATIC_SFDFIX)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PALVORIN_PACKAGING_OUT}/tarball/NOTICES
            DESTINATION ${doc} COMPONENT tarball EXCLUDE_FROM_ALL)
  endif()
endif()
