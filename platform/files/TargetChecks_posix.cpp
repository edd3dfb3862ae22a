// The checks of the POSIX half, before any work: the devices a user never means, and
// what would make the replace fail after the copy or lose what the old target has (a
// folder that keeps its names, a sticky folder, fs.protected_regular, an owner or
// capabilities this user cannot give); and, just before the rename, the old target as
// it is then.
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/errors/Exceptions.h"
#include "platform/files/TargetFile.h"
#include "platform/files/TargetPlace_posix.h"

namespace target {

namespace {

// The rename's own rule in a sticky folder (/tmp): only the owner of the file or of the
// folder may replace it. A user who may write another user's file there still may not.
bool StickyForbids(const struct stat& folder, const struct stat& file) {
  const uid_t user = ::geteuid();
  return (folder.st_mode & S_ISVTX) != 0 && user != 0 && user != file.st_uid &&
         user != folder.st_uid;
}

// Whether this process has `capability` in its effective set.
bool HasCapability(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
  return (data[CAP_TO_INDEX(capability)].effective & CAP_TO_MASK(capability)) != 0;
}

// Whether this process may give a file away.
bool MayChown() {
  return HasCapability(CAP_CHOWN);
}

// Whether this process may give a file capabilities (security.capability).
bool MaySetCapabilities() {
  return HasCapability(CAP_SETFCAP);
}

// fs.protected_regular as the kernel applies it to ">" on a file that exists: in a
// sticky folder that everyone may write (at level 2, also one that its group may), a
// file owned by neither this user nor the folder's owner is not opened to be created.
// Computed, never probed: an open that may create would make a file wherever a name
// put there meanwhile leads. A level that cannot be read counts as 1, the common one.
bool ProtectedRegularForbids(const struct stat& folder, const struct stat& file) {
  if ((folder.st_mode & S_ISVTX) == 0 || file.st_uid == folder.st_uid || file.st_uid == ::geteuid())
    return false;
  int level = 1;
  const Descriptor sysctl(::open("/proc/sys/fs/protected_regular", O_RDONLY | O_CLOEXEC));
  char text[8] = {};
  if (sysctl.Valid() && ::read(sysctl.Get(), text, sizeof text - 1) > 0) level = text[0] - '0';
  if (level <= 0) return false;
  return (folder.st_mode & S_IWOTH) != 0 || (level >= 2 && (folder.st_mode & S_IWGRP) != 0);
}

bool InGroup(gid_t group) {
  if (group == ::getegid()) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = ::getgroups(count, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<size_t>(i)] == group) return true;
  return false;
}

// Whether the new file can be given `info`'s owner and group: by CAP_CHOWN, or as that
// owner in that group.
bool CanGiveOwner(const struct stat& info) {
  return MayChown() || (info.st_uid == ::geteuid() && InGroup(info.st_gid));
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

// A device that no user means as a movie's target: every block device (a disk, a loop
// device), and every character device but the null device and /dev/full (1:3, 1:7):
// never /dev/mem, /dev/port, a terminal or a serial line.
bool RefusedDevice(const struct stat& info) {
  if (S_ISBLK(info.st_mode)) return true;
  return S_ISCHR(info.st_mode) && info.st_rdev != makedev(1, 3) && info.st_rdev != makedev(1, 7);
}

// What would make the replace fail after the copy, or lose what the old target
// has, refused now: a folder that keeps its names, a sticky folder's rule,
// fs.protected_regular, an old target whose owner and group the new file cannot be
// given, and one with capabilities that this user cannot set. Nothing here creates.
void CheckReplaceable(const std::string& path, int old, TargetPlace& place) {
  if (place.readable.Valid()) {
    int flags = 0;
    if (::ioctl(place.readable.Get(), FS_IOC_GETFLAGS, &flags) == 0) {
      if ((flags & FS_IMMUTABLE_FL) != 0) throw EFCreateError(path, ReasonFolderKeepsNames);
      place.folderAppendOnly = (flags & FS_APPEND_FL) != 0;
    }
  }
  if (!place.replacesOld) return;
  // An old target is replaced by a rename, which takes its name away.
  if (place.folderAppendOnly) throw EFCreateError(path, ReasonFolderKeepsNames);
  struct stat folder {};
  if (::fstat(place.folder.Get(), &folder) != 0) throw EFCreateError(path, errno);
  if (StickyForbids(folder, place.oldInfo)) throw EFCreateError(path, EPERM);
  if (ProtectedRegularForbids(folder, place.oldInfo)) throw EFCreateError(path, EACCES);
  if (!CanGiveOwner(place.oldInfo)) {
    throw EFCreateError(
        path, place.oldInfo.st_uid == ::geteuid() ? ReasonGroupNotYours : ReasonOwnedByAnother);
  }
  // Capabilities that only a process with CAP_SETFCAP could give the new file.
  if (!MaySetCapabilities() && ::fgetxattr(old, "security.capability", nullptr, 0) >= 0)
    throw EFCreateError(path, ReasonCapabilitiesNotKept);
}

}  // namespace target

// The old target as it is now, just before the rename: bytes written to it since its
// open (its size or mtime) stop the repair, as they would be lost; a change of its
// owner, mode or attributes since they were carried over (its ctime) is carried over
// again, and flushed, so that the new file has them as they are now.
int TargetFile::CheckOldTarget() noexcept {
  TargetPlace& place = *place_;
  for (int tries = 0; tries < 3; ++tries) {
    struct stat now {};
    if (::fstat(place.old.Get(), &now) != 0) return errno;
    if (now.st_size != place.oldInfo.st_size ||
        !target::SameTime(now.st_mtim, place.oldInfo.st_mtim))
      return ReasonTargetChanged;
    if (target::SameTime(now.st_ctim, place.carried.st_ctim)) return 0;
    if (const int code = CarryOver(); code != 0) return code;
    if (const int code = FlushNew(); code != 0) return code;
  }
  return ReasonTargetChanged;
}
