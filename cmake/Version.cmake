# The version from project(), which RELEASE gives (cmake/Release.cmake), as
# the resource script needs it: four numbers for the binary fields and texts for the
# string table. Palvorin.rc includes the header and the manifest made here, and the
# window's code the header, so a new version in RELEASE reaches the exe's
# version resource, its manifest, the application title, the window's caption and the
# About box.
foreach(part MAJOR MINOR PATCH TWEAK)
  if(PROJECT_VERSION_${part} STREQUAL "")
    set(PALVORIN_VERSION_${part} 0)
  else()
    set(PALVORIN_VERSION_${part} ${PROJECT_VERSION_${part}})
  endif()
endforeach()
set(PALVORIN_VERSION_NUMBERS
  "${PALVORIN_VERSION_MAJOR}, ${PALVORIN_VERSION_MINOR}, ${PALVORIN_VERSION_PATCH}, ${PALVORIN_VERSION_TWEAK}")
set(PALVORIN_VERSION_FULL
  "${PALVORIN_VERSION_MAJOR}.${PALVORIN_VERSION_MINOR}.${PALVORIN_VERSION_PATCH}.${PALVORIN_VERSION_TWEAK}")
set(PALVORIN_VERSION_DIR ${PROJECT_BINARY_DIR}/version)
configure_file(${PROJECT_SOURCE_DIR}/src/res/Version.h.in ${PALVORIN_VERSION_DIR}/Version.h @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/res/Palvorin.manifest.in ${PALVORIN_VERSION_DIR}/Palvorin.manifest @ONLY)
# The README's title, the window's caption "Palvorin v.<version> - Downsampled SFD
# Fixer", is underlined to its full length whatever the version.
string(LENGTH "Palvorin v.${PROJECT_VERSION} - Downsampled SFD Fixer" PALVORIN_README_TITLE_LENGTH)
string(REPEAT "=" ${PALVORIN_README_TITLE_LENGTH} PALVORIN_README_UNDERLINE)
