// The ways the new file takes its name on POSIX: a link through /proc for an unnamed
// file, a hidden name of ours renamed over the old target, and for a new name
// RENAME_NOREPLACE, a link, or on FAT through FUSE an empty name claimed exclusively
// and renamed over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/errors/Exceptions.h"
#include "platform/files/HiddenNames.h"
#include "platform/files/TargetFile.h"
#include "platform/files/TargetPlace_posix.h"

namespace target {

namespace {

// The steps of PutInPlace: each puts the new file under one name one way.

// Whether the old target is still the file under its name.
bool StillNamed(const TargetPlace& place) {
  struct stat named {};
  return ::fstatat(place.folder.Get(), place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(named, place.oldInfo);
}

// Gives the unnamed file `made` the name `name`, by a link through /proc, which needs
// no privilege and fails if the name is taken.
int LinkUnnamed(int made, int folder, const std::string& name) {
  return ::linkat(AT_FDCWD, ProcLink(made).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0
             ? 0
             : errno;
}

// Gives the unnamed file a hidden name of ours, which it keeps until its rename.
int LinkUnnamedHidden(int made, TargetPlace& place) {
  for (int tries = 0;; ++tries) {
    std::string hidden = HiddenNameFor(place.name, place.longestName, UniqueLetters());
    const int error = LinkUnnamed(made, place.folder.Get(), hidden);
    if (error == 0) {
      place.hidden = std::move(hidden);
      return 0;
    }
    if (error != EEXIST || tries == 100) return error;
  }
}

// Renames the hidden file over the old target.
int RenameOverTheOld(TargetPlace& place) {
  const int folder = place.folder.Get();
  if (::renameat(folder, place.hidden.c_str(), folder, place.name.c_str()) != 0) return errno;
  place.hidden.clear();
  return 0;
}

// Neither RENAME_NOREPLACE nor links (FAT through FUSE): the name is made exclusively,
// which fails as they would when someone made it meanwhile, and the finished file is
// renamed over it while it is still the one made here.
int ClaimAndRenameOver(TargetPlace& place) {
  const int folder = place.folder.Get();
  const Descriptor claimed(::openat(folder, place.name.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!claimed.Valid()) return errno;
  struct stat mine {};
  const auto stillMine = [&] {
    struct stat named {};
    return ::fstatat(folder, place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameFile(mine, named);
  };
  if (::fstat(claimed.Get(), &mine) != 0 || !stillMine()) return EEXIST;
  if (::renameat(folder, place.hidden.c_str(), folder, place.name.c_str()) != 0) {
    const int error = errno;
    if (stillMine()) ::unlinkat(folder, place.name.c_str(), 0);
    return error;
  }
  place.hidden.clear();
  return 0;
}

// Moves the hidden file to a new name, never over a name someone made meanwhile:
// RENAME_NOREPLACE where the file system has it, else a link, else ClaimAndRenameOver.
int TakeTheNewName(TargetPlace& place) {
  const int folder = place.folder.Get();
  if (place.noReplace) {
    if (::renameat2(folder, place.hidden.c_str(), folder, place.name.c_str(), RENAME_NOREPLACE) ==
        0) {
      place.hidden.clear();
      return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) return errno;
  }
  if (::linkat(folder, place.hidden.c_str(), folder, place.name.c_str(), 0) == 0) {
    ::unlinkat(folder, place.hidden.c_str(), 0);
    place.hidden.clear();
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return errno;
  return ClaimAndRenameOver(place);
}

}  // namespace

// Whether the file system renames with RENAME_NOREPLACE, learned by renaming the hidden
// file to another hidden name of ours that way; the file keeps whichever name it has.
bool LearnNoReplace(TargetPlace& place) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string other = HiddenNameFor(place.name, place.longestName, UniqueLetters());
    if (::renameat2(place.folder.Get(), place.hidden.c_str(), place.folder.Get(), other.c_str(),
                    RENAME_NOREPLACE) == 0) {
      place.hidden = std::move(other);
      return true;
    }
    if (errno != EEXIST) return errno != EINVAL && errno != ENOSYS;
  }
  return true;
}

}  // namespace target

int TargetFile::PutInPlace() noexcept {
  TargetPlace& place = *place_;
  const int made = static_cast<int>(file_.native_);
  if (place.replacesOld) {
    if (const int code = CheckOldTarget(); code != 0) return code;
    if (!target::StillNamed(place)) return ReasonTargetMoved;
  }
  // A new name is given to an unnamed file at once, by a link; an old target is
  // replaced by a rename, since a link cannot replace a name, so the file is linked
  // under a hidden name first.
  if (place.unnamed && !place.replacesOld)
    return target::LinkUnnamed(made, place.folder.Get(), place.name);
  if (place.unnamed) {
    if (const int error = target::LinkUnnamedHidden(made, place); error != 0) return error;
  }
  return place.replacesOld ? target::RenameOverTheOld(place) : target::TakeTheNewName(place);
}
