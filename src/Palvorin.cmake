# Palvorin.exe, the window program: built by the Windows toolchain only.
add_executable(Palvorin WIN32
  ${CMAKE_CURRENT_LIST_DIR}/Project1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Unit1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../platform/win32/Application_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../platform/win32/Controls_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../platform/win32/FileDialog_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../platform/win32/Form_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../platform/win32/MessageBox_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../platform/win32/Window_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../platform/win32/WindowCall_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/res/Palvorin.rc
)
target_link_libraries(Palvorin PRIVATE palvorin_core comctl32 comdlg32 gdi32 msimg32 user32)
# A GUI program with wWinMain.
target_link_options(Palvorin PRIVATE -mwindows -municode)
# Palvorin.rc includes the Version.h that cmake/Version.cmake makes.
target_include_directories(Palvorin PRIVATE ${PALVORIN_VERSION_DIR})
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/res/Palvorin.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/res/Palvorin.ico;${CMAKE_CURRENT_LIST_DIR}/res/Folder.bmp;${CMAKE_CURRENT_LIST_DIR}/res/Palvorin.manifest;${CMAKE_CURRENT_LIST_DIR}/res/Resources.h;${PALVORIN_VERSION_DIR}/Version.h")
