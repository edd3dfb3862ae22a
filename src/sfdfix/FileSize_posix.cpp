/*
 * Takes the size from stat, so a folder gets one too.
 */
#include <sys/stat.h>

#include "src/sfdfix/FileSize.h"

std::optional<int64_t> FileSizeOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<int64_t>(status.st_size);
}
