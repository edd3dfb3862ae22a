// The target on POSIX. The old target is opened by the kernel alone, as ">" opens it,
// with fs.protected_symlinks and fs.protected_regular in force; every later step is
// taken relative to the folder of the file that open reached. That folder is found by
// following the path's last links by their text, one at a time, and trusted only when
// the name found there is the very file opened (by device and inode), never by the
// text of a path read back from /proc.
//
// The constructor's steps: open the old target (or see that the name is free, or meet
// a device), find its folder and name, check that the replace can end well there, sweep
// our leftovers, make the new file. Replace's steps are in TargetFile.cpp; the pieces
// of this half that take each step are named in TargetPlace_posix.h, which they share.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/errors/Exceptions.h"
#include "platform/files/HiddenNames.h"
#include "platform/files/Hold_posix.h"
#include "platform/files/Leftovers.h"
#include "platform/files/TargetFile.h"
#include "platform/files/TargetPlace_posix.h"

TargetFile::TargetFile(const std::string& path, FolderListings* listings) {
  if (path.empty()) throw EFCreateError(path, ENOENT);
  target::Opened opened = target::OpenTarget(path);
  if (opened.fd.Valid() && S_ISCHR(opened.info.st_mode)) {
    // The null device and /dev/full are shared by every program and written where they are.
    file_ = FileHandle(opened.fd.Release());
    return;
  }
  std::unique_ptr<TargetPlace, PlaceDeleter> place(std::make_unique<TargetPlace>().release());
  place->replacesOld = opened.fd.Valid();
  if (place->replacesOld) {
    if (const int refused = HoldUnshared(opened.fd.Get()); refused != 0)
      throw EFCreateError(path, refused);
    place->oldInfo = opened.info;
  }
  target::FindPlace(path, opened, *place);
  target::CheckReplaceable(path, opened.fd.Get(), *place);
  place->old = std::move(opened.fd);
  target::SweepLeftovers(*place, HiddenPrefixFor(place->name, place->longestName), listings);
  Descriptor made = target::MakeNewFile(path, *place);
  file_ = FileHandle(made.Release());
  place_ = std::move(place);
}

void TargetFile::Check(const std::string& path) {
  if (path.empty()) throw EFCreateError(path, ENOENT);
  target::Opened opened = target::OpenTarget(path);
  if (opened.fd.Valid() && S_ISCHR(opened.info.st_mode)) return;
  TargetPlace place;
  place.replacesOld = opened.fd.Valid();
  if (place.replacesOld) {
    if (const int refused = HoldUnshared(opened.fd.Get()); refused != 0)
      throw EFCreateError(path, refused);
    place.oldInfo = opened.info;
  }
  target::FindPlace(path, opened, place);
  target::CheckReplaceable(path, opened.fd.Get(), place);
}

bool TargetFile::ReplacesAFile() const noexcept {
  return place_ && place_->replacesOld;
}

void TargetFile::PlaceDeleter::operator()(TargetPlace* place) const noexcept {
  std::default_delete<TargetPlace>()(place);
}

int64_t TargetFile::FreeSpace() const noexcept {
  struct statvfs info {};
  if (::fstatvfs(static_cast<int>(file_.native_), &info) != 0) return -1;
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

int TargetFile::FlushPlace() noexcept {
  const TargetPlace& place = *place_;
  if (place.readable.Valid()) {
    if (::fsync(place.readable.Get()) == 0) return 0;
    // Only a file system that has no folder flush (some FUSE ones) says one of these;
    // every other error (EIO, EROFS of a file system that went read-only) means the
    // new name may not be on the disk.
    if (errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  }
  // A folder this user may not read, or that cannot be synced alone: its whole file
  // system instead.
  return ::syncfs(static_cast<int>(file_.native_)) == 0 ? 0 : errno;
}
