// The sweep's steps on POSIX (Leftovers.h): the folder by its device and inode, its
// hidden names read from the folder itself, and a leftover removed only when nobody
// holds it and its name still leads to the very file held.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/HiddenNames.h"
#include "platform/files/Hold_posix.h"
#include "platform/files/Leftovers.h"
#include "platform/files/TargetPlace_posix.h"

namespace target {

std::string FolderIdentity(const TargetPlace& place) {
  struct stat info {};
  if (::fstat(place.folder.Get(), &info) != 0) return {};
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

std::vector<std::string> HiddenNamesIn(const TargetPlace& place, const std::string& start) {
  std::vector<std::string> names;
  // A folder that keeps every name (append-only) would keep its leftovers too.
  if (!place.readable.Valid() || place.folderAppendOnly) return names;
  Descriptor listing(::openat(place.readable.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.Valid()) return names;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing.Get()), &::closedir);
  if (!dir) return names;
  listing.Release();
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name.compare(0, start.size(), start) == 0 && IsHiddenName(entry->d_name))
      names.emplace_back(name);
  }
  return names;
}

void RemoveUnlessHeld(const TargetPlace& place, const std::string& name) {
  const int folder = place.folder.Get();
  const Descriptor file(
      ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat held {};
  struct stat named {};
  // Held either way: by byte 0 (this sfdfix, or sfdfix.exe under Wine), or unshared as
  // an older sfdfix held its new files.
  if (file.Valid() && !NewFileHeld(file.Get()) && HoldUnshared(file.Get()) == 0 &&
      ::fstat(file.Get(), &held) == 0 && S_ISREG(held.st_mode) &&
      ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named))
    ::unlinkat(folder, name.c_str(), 0);
}

}  // namespace target
