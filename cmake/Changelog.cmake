# Where debian/ is there, its changelog's newest entry must package the release that
# RELEASE writes (cmake/Release.cmake, read first): the same source, and a Debian
# version whose upstream part is the release's version. Any Debian version is taken:
# an epoch (1:0.5-1), a non-maintainer upload (0.5-1.1), a binary-only upload
# (0.5-1+b1), a backport (0.5-1~bpo12+1), a stable update (0.5-1+deb12u1), a native
# version (0.5), and an upstream part repacked (0.5+dfsg-1). The programs keep the
# upstream version; only the package's name carries the Debian one. The entry's date
# is checked against the release's by scripts/release-check.sh, as the entries that
# others add (a binary-only upload, a backport) carry their own.
set(PALVORIN_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog)
if(EXISTS ${PALVORIN_CHANGELOG})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PALVORIN_CHANGELOG})
  file(STRINGS ${PALVORIN_CHANGELOG} first_line LIMIT_COUNT 1)
  # Debian Policy 5.6.12: [epoch:]upstream[-revision].
  if(NOT first_line MATCHES "^([a-z0-9][a-z0-9.+-]+) \\(([0-9]+:)?([0-9][A-Za-z0-9.+~-]*)\\) ")
    message(FATAL_ERROR "debian/changelog starts with no 'source (VERSION)': ${first_line}")
  endif()
  set(changelog_source ${CMAKE_MATCH_1})
  set(PALVORIN_DEBIAN_VERSION ${CMAKE_MATCH_2}${CMAKE_MATCH_3})
  set(upstream ${CMAKE_MATCH_3})
  # The revision follows the last hyphen, and has none itself.
  string(REGEX REPLACE "-[A-Za-z0-9.+~]+$" "" upstream "${upstream}")
  if(NOT changelog_source STREQUAL PALVORIN_SOURCE_PACKAGE)
    message(FATAL_ERROR "debian/changelog's newest entry is for ${changelog_source}, "
                        "RELEASE names ${PALVORIN_SOURCE_PACKAGE}")
  endif()
  string(FIND "${upstream}+" "${PALVORIN_RELEASE_VERSION}+" at)
  if(NOT upstream STREQUAL PALVORIN_RELEASE_VERSION AND NOT at EQUAL 0)
    message(FATAL_ERROR "debian/changelog's newest entry, ${PALVORIN_DEBIAN_VERSION}, does "
                        "not package ${PALVORIN_RELEASE_VERSION}, the version RELEASE writes")
  endif()
endif()
