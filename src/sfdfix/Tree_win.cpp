// Tree on Windows: a folder is a directory that is no reparse point (a junction or a
// symbolic link to a folder is not entered).
#include <windows.h>

#include "platform/system/Utf_win.h"
#include "src/sfdfix/Tree.h"

bool IsOwnFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}
