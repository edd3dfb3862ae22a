// Tree on POSIX: a folder is what lstat calls one; a link to a folder is no folder.
#include <sys/stat.h>

#include "src/sfdfix/Tree.h"

bool IsOwnFolder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
