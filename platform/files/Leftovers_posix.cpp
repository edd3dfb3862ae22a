// The sweep of leftovers on POSIX: the new files of ours that an earlier process left
// beside a target, removed unless somebody holds them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/errors/Exceptions.h"
#include "platform/files/Hold_posix.h"
#include "platform/files/TargetPlace_posix.h"

namespace target {

namespace {

// The names in the folder that `readable` has open which are hidden names of ours.
std::vector<std::string> HiddenNamesIn(int readable) {
  std::vector<std::string> names;
  Descriptor listing(::openat(readable, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.Valid()) return names;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing.Get()), &::closedir);
  if (!dir) return names;
  listing.Release();
  while (const dirent* entry = ::readdir(dir.get()))
    if (IsHiddenName(entry->d_name)) names.emplace_back(entry->d_name);
  return names;
}

}  // namespace

// Removes the new files of ours that an earlier process left beside this target
// (a kill between link and rename, a crash of the system, a file system without
// O_TMPFILE). One that somebody still holds is another job's, at work: it stays.
void SweepLeftovers(const TargetPlace& place, FolderListings* listings) {
  if (!place.readable.Valid() || place.folderAppendOnly) return;
  const std::string prefix = HiddenPrefixFor(place.name, place.longestName);
  const int readable = place.readable.Get();
  std::vector<std::string> found;
  struct stat folderInfo {};
  if (listings != nullptr && ::fstat(readable, &folderInfo) == 0) {
    found =
        listings->Take(std::to_string(folderInfo.st_dev) + ":" + std::to_string(folderInfo.st_ino),
                       prefix, [readable] { return HiddenNamesIn(readable); });
  } else {
    for (std::string& name : HiddenNamesIn(readable))
      if (IsHiddenNameFor(name, prefix)) found.push_back(std::move(name));
  }
  const int folder = place.folder.Get();
  for (const std::string& name : found) {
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
}

}  // namespace target
