# Palvorin.exe, the window program: built by the Windows toolchain only.
set(PALVORIN_WINDOW_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Project1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Unit1.cpp
  ${PALVORIN_WINDOW_PLATFORM_SOURCES}
  ${CMAKE_CURRENT_LIST_DIR}/res/Palvorin.rc
)

# The window program from those sources and any more given after the name: Palvorin
# itself, and the test builds of tests/ui.
function(palvorin_window_program name)
  add_executable(${name} WIN32 ${PALVORIN_WINDOW_SOURCES} ${ARGN})
  target_link_libraries(${name} PRIVATE palvorin_core comctl32 comdlg32 gdi32 imm32 ole32 shell32 user32)
  # A GUI program with wWinMain.
  target_link_options(${name} PRIVATE -mwindows -municode)
  # Palvorin.rc includes the Version.h and the manifest that cmake/Version.cmake makes.
  target_include_directories(${name} PRIVATE ${PALVORIN_VERSION_DIR})
  set(res ${PROJECT_SOURCE_DIR}/src/res)
  set_source_files_properties(${res}/Palvorin.rc TARGET_DIRECTORY ${name} PROPERTIES
    OBJECT_DEPENDS "${res}/Palvorin.ico;${res}/Folder.bmp;${res}/Folder125.bmp;${res}/Folder150.bmp;${res}/Folder200.bmp;${PALVORIN_VERSION_DIR}/Palvorin.manifest;${res}/Resources.h;${PALVORIN_VERSION_DIR}/Version.h")
endfunction()

palvorin_window_program(Palvorin)
