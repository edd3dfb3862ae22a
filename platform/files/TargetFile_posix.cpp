// The target on POSIX. The old target is opened by the kernel alone, as ">" opens it,
// with fs.protected_symlinks and fs.protected_regular in force; every later step is
// taken relative to the folder of the file that open reached. That folder is found by
// following the path's last links by their text, one at a time, and trusted only when
// the name found there is the very file opened (by device and inode), never by the
// text of a path read back from /proc.
//
// The constructor's steps: open the old target (or see that the name is free, or meet
// a device), find its folder and name, check that the replace can end well there, sweep
// our leftovers, make the new file. Replace's steps are in TargetFile.cpp.
//
// The new file is held by an OFD write lock on its first byte: the range that Wine's
// LockFileEx maps to a POSIX record lock, so that sfdfix here and sfdfix.exe under Wine
// see each other's unfinished files. The old target is held as inputs are (Hold.h).
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors/Exceptions.h"
#include "platform/files/Hold_posix.h"
#include "platform/files/TargetFile.h"
#include "platform/system/Descriptor_posix.h"

#ifdef PALVORIN_STREAM_HOOKS
// Test builds only: false makes new files take the hidden name from the start, as on a
// file system without O_TMPFILE.
bool UnnamedNewFilesAllowed();
#endif

struct TargetFile::Place {
  Descriptor old;  // the old target, held until the new file has replaced it
  struct stat oldInfo {};
  struct stat carried {};  // the old target as it was when its metadata was carried over
  Descriptor folder;       // the folder both files are in (O_PATH)
  Descriptor readable;     // the same folder opened for reading, to list and sync; may be absent
  std::string name;        // the target's name in that folder
  std::string hidden;      // the new file's name, where it has one before its replace
  size_t longestName = NAME_MAX;
  bool existed = false;
  bool unnamed = false;     // made with O_TMPFILE
  bool keepsNames = false;  // the folder is append-only
  // How a hidden new file takes a new name: RENAME_NOREPLACE where the file system has
  // it (learned when the file is made), else a link, else an exclusive create and a
  // rename over it (FAT through FUSE has neither).
  bool noReplace = true;
};

namespace {

constexpr char kProcFd[] = "/proc/self/fd/";
// Links followed by their text before giving up, as the kernel's own limit.
constexpr int kMostLinks = 40;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A device that no user means as a movie's target: every block device (a disk, a loop
// device), and every character device but the null device and /dev/full (1:3, 1:7):
// never /dev/mem, /dev/port, a terminal or a serial line.
bool RefusedDevice(const struct stat& info) {
  if (S_ISBLK(info.st_mode)) return true;
  return S_ISCHR(info.st_mode) && info.st_rdev != makedev(1, 3) && info.st_rdev != makedev(1, 7);
}

// Splits `path` into its folder and its last name: "a/b" into "a" and "b", "b" into "."
// and "b", "/b" into "/" and "b".
void Split(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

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

// The new file's hold: held unshared as every file of the job is (Hold.h), and an OFD
// write lock on byte 0, which belongs to the open file description and goes with its
// last descriptor. ReasonInUse when someone holds it.
int HoldNewFile(int fd) {
  if (const int refused = HoldUnshared(fd); refused != 0) return refused;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  if (errno == EAGAIN || errno == EACCES) return ReasonInUse;
  // A file system without record locks (NFS mounted nolock, some FUSE ones) still has
  // the unshared hold.
  return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP ? 0 : errno;
}

// Whether anybody holds byte 0 of `fd`'s file, as HoldNewFile or Wine's LockFileEx does.
bool NewFileHeld(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return ::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

// Whether a link can be given to an unnamed file here: through /proc/self/fd.
bool ProcFdAvailable() {
  return ::access(kProcFd, X_OK) == 0;
}

// The name under /proc of the file behind `fd`: a link to it that needs no privilege.
std::string ProcLink(int fd) {
  return kProcFd + std::to_string(fd);
}

// The text of the link `name` in `folder`; empty when it cannot be read.
std::string LinkText(int folder, const std::string& name) {
  std::string text(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(folder, name.c_str(), text.data(), text.size());
  if (length <= 0 || static_cast<size_t>(length) >= text.size()) return {};
  text.resize(static_cast<size_t>(length));
  return text;
}

// What the first open found at the target's path.
struct Opened {
  Descriptor fd;  // the old target or a device; invalid for a free name
  struct stat info {};
};

// Step 1: the old target opened for writing, as ">" opens it but without creating (a
// new name stays free until the replace), or a free name, or a device.
Opened OpenTarget(const std::string& path) {
  Opened opened;
  // A device refused is never opened: an open alone may change a serial line.
  if (struct stat seen{}; ::stat(path.c_str(), &seen) == 0 && RefusedDevice(seen))
    throw EFCreateError(path, ReasonDevice);
  opened.fd.Reset(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (opened.fd.Valid()) {
    if (::fstat(opened.fd.Get(), &opened.info) != 0) throw EFCreateError(path, errno);
    if (RefusedDevice(opened.info)) throw EFCreateError(path, ReasonDevice);
    // A pipe or a socket cannot be positioned, as the repair must.
    if (!S_ISREG(opened.info.st_mode) && !S_ISCHR(opened.info.st_mode))
      throw EFCreateError(path, ESPIPE);
    return opened;
  }
  if (errno != ENOENT) throw EFCreateError(path, errno);
  // Nothing there, or a link that leads to nothing: a create would make the file it
  // leads to, somewhere else.
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 || errno != ENOENT) throw EFCreateError(path, ENOENT);
  return opened;
}

// Step 2: the folder of the file opened, and its name there. The path's last links are
// followed by their text, each relative to the folder it is in; the name found must be
// the file opened, else it moved meanwhile.
void FindPlace(const std::string& path, const Opened& opened, TargetFile::Place& place) {
  std::string folderPath;
  Split(path, folderPath, place.name);
  place.folder.Reset(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!place.folder.Valid()) throw EFCreateError(path, errno);
  if (!place.existed) {
    if (place.name.empty() || place.name == "." || place.name == "..")
      throw EFCreateError(path, EISDIR);
  }
  for (int links = 0; place.existed; ++links) {
    struct stat named {};
    if (::fstatat(place.folder.Get(), place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
      throw EFCreateError(path, ReasonTargetMoved);
    if (!S_ISLNK(named.st_mode)) {
      if (!SameFile(named, opened.info)) throw EFCreateError(path, ReasonTargetMoved);
      break;
    }
    if (links == kMostLinks) throw EFCreateError(path, ELOOP);
    const std::string text = LinkText(place.folder.Get(), place.name);
    if (text.empty()) throw EFCreateError(path, ReasonTargetMoved);
    Split(text, folderPath, place.name);
    Descriptor next(
        ::openat(place.folder.Get(), folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!next.Valid()) throw EFCreateError(path, ReasonTargetMoved);
    place.folder = std::move(next);
  }
  place.readable.Reset(::openat(place.folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (const long longest = ::fpathconf(place.folder.Get(), _PC_NAME_MAX); longest > 0)
    place.longestName = static_cast<size_t>(longest);
  if (place.name.size() > place.longestName) throw EFCreateError(path, ENAMETOOLONG);
}

// Step 3: what would make the replace fail after the copy, or lose what the old target
// has, refused now: a folder that keeps its names, a sticky folder's rule,
// fs.protected_regular, an old target whose owner and group the new file cannot be
// given, and one with capabilities that this user cannot set. Nothing here creates.
void CheckReplaceable(const std::string& path, int old, TargetFile::Place& place) {
  if (place.readable.Valid()) {
    int flags = 0;
    if (::ioctl(place.readable.Get(), FS_IOC_GETFLAGS, &flags) == 0) {
      if ((flags & FS_IMMUTABLE_FL) != 0) throw EFCreateError(path, ReasonFolderKeepsNames);
      place.keepsNames = (flags & FS_APPEND_FL) != 0;
    }
  }
  if (!place.existed) return;
  // An old target is replaced by a rename, which takes its name away.
  if (place.keepsNames) throw EFCreateError(path, ReasonFolderKeepsNames);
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

// Step 4: removes the new files of ours that an earlier process left beside this target
// (a kill between link and rename, a crash of the system, a file system without
// O_TMPFILE). One that somebody still holds is another job's, at work: it stays.
void SweepLeftovers(const TargetFile::Place& place, FolderListings* listings) {
  if (!place.readable.Valid() || place.keepsNames) return;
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

// A hidden name of ours made exclusively and held from the instant it exists; invalid
// with `error` set when none could be had.
Descriptor MakeHiddenName(TargetFile::Place& place, mode_t mode, std::string& hidden, int& error) {
  for (int tries = 0; tries < 100; ++tries) {
    hidden = HiddenNameFor(place.name, place.longestName, UniqueLetters());
    Descriptor fd(::openat(place.folder.Get(), hidden.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.Valid()) {
      if (errno == EEXIST) continue;
      error = errno;
      return Descriptor();
    }
    // Another job's sweep may take the name in the instant before the lock: it then
    // removes it, and another name is tried.
    if (const int refused = HoldNewFile(fd.Get()); refused != 0) {
      if (refused == ReasonInUse) continue;
      ::unlinkat(place.folder.Get(), hidden.c_str(), 0);
      error = refused;
      return Descriptor();
    }
    struct stat made {};
    struct stat named {};
    if (::fstat(fd.Get(), &made) == 0 &&
        ::fstatat(place.folder.Get(), hidden.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(made, named))
      return fd;
  }
  error = EEXIST;
  return Descriptor();
}

// Whether the file system renames with RENAME_NOREPLACE, learned by renaming the hidden
// file to another hidden name of ours that way; the file keeps whichever name it has.
bool LearnNoReplace(TargetFile::Place& place) {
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

// Step 5: the new file, unnamed where the file system allows it, else under a hidden
// name, which a folder that keeps its names would keep for ever.
Descriptor MakeNewFile(const std::string& path, TargetFile::Place& place) {
  // An old target's bits are set at the replace; until then only its owner may look.
  const mode_t mode = place.existed ? 0600 : 0666;
#ifdef PALVORIN_STREAM_HOOKS
  const bool unnamed = UnnamedNewFilesAllowed() && ProcFdAvailable();
#else
  const bool unnamed = ProcFdAvailable();
#endif
  int error = 0;
  if (unnamed) {
    Descriptor fd(::openat(place.folder.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (fd.Valid()) {
      if (const int refused = HoldNewFile(fd.Get()); refused != 0)
        throw EFCreateError(path, refused);
      place.unnamed = true;
      return fd;
    }
    // A file system or kernel without O_TMPFILE says so in one of these.
    error = errno;
    if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL && error != ENOENT)
      throw EFCreateError(path,
                          error == EACCES || error == EPERM ? ReasonFolderNotWritable : error);
  }
  if (place.keepsNames) throw EFCreateError(path, ReasonFolderKeepsNames);
  Descriptor fd = MakeHiddenName(place, mode, place.hidden, error);
  if (!fd.Valid()) {
    place.hidden.clear();
    throw EFCreateError(path, error == EACCES || error == EPERM ? ReasonFolderNotWritable : error);
  }
  if (!place.existed) place.noReplace = LearnNoReplace(place);
  return fd;
}

// The names of `fd`'s extended attributes, each ended by a zero byte; false with errno
// set when they cannot be listed. A file system without them (EOPNOTSUPP, or ENOSYS
// from some FUSE ones) lists none.
bool AttributeNames(int fd, std::vector<char>& names) {
  for (int tries = 0; tries < 10; ++tries) {
    const ssize_t listed = ::flistxattr(fd, nullptr, 0);
    if (listed < 0) {
      names.clear();
      return errno == EOPNOTSUPP || errno == ENOSYS;
    }
    names.resize(static_cast<size_t>(listed));
    if (listed == 0) return true;
    const ssize_t got = ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      return true;
    }
    // ERANGE: an attribute was added between the two calls.
    if (errno != ERANGE) return false;
  }
  return false;
}

// The value of `fd`'s attribute `name`: 1 read, 0 when it is gone (removed meanwhile),
// -1 with errno set when it cannot be read.
int AttributeValue(int fd, const char* name, std::vector<char>& value) {
  for (int tries = 0; tries < 10; ++tries) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return errno == ENODATA ? 0 : -1;
    value.resize(static_cast<size_t>(size));
    const ssize_t read = size == 0 ? 0 : ::fgetxattr(fd, name, value.data(), value.size());
    if (read >= 0) {
      value.resize(static_cast<size_t>(read));
      return 1;
    }
    if (errno == ENODATA) return 0;
    if (errno != ERANGE) return -1;  // ERANGE: the value grew between the two calls
  }
  return -1;
}

// The old file's extended attributes onto the new one, each of them, and its ACL
// exactly, so that one the folder's default ACL gave the new file goes when the old had
// none. Any attribute that cannot be listed, read or set fails the replace, which then
// leaves the old target as it was: none is lost in silence. (A user who is not root
// sees no trusted.* attribute at all, and an old target with capabilities was refused
// before any work: see CheckReplaceable.)
int CopyAttributes(int from, int to) {
  constexpr char kAcl[] = "system.posix_acl_access";
  bool hadAcl = false;
  std::vector<char> names;
  if (!AttributeNames(from, names)) return errno;
  std::vector<char> value;
  for (size_t at = 0; at < names.size();) {
    const std::string attribute = names.data() + at;
    at += attribute.size() + 1;
    const int got = AttributeValue(from, attribute.c_str(), value);
    if (got < 0) return errno;
    if (got == 0) continue;
    hadAcl = hadAcl || attribute == kAcl;
    if (::fsetxattr(to, attribute.c_str(), value.data(), value.size(), 0) != 0) return errno;
  }
  if (!hadAcl && ::fremovexattr(to, kAcl) != 0 && errno != ENODATA && errno != EOPNOTSUPP &&
      errno != ENOSYS)
    return errno;
  return 0;
}

// The steps of PutInPlace: each puts the new file under one name one way.

// Whether the old target is still the file under its name.
bool StillNamed(const TargetFile::Place& place) {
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
int LinkUnnamedHidden(int made, TargetFile::Place& place) {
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
int RenameOverTheOld(TargetFile::Place& place) {
  const int folder = place.folder.Get();
  if (::renameat(folder, place.hidden.c_str(), folder, place.name.c_str()) != 0) return errno;
  place.hidden.clear();
  return 0;
}

// Neither RENAME_NOREPLACE nor links (FAT through FUSE): the name is made exclusively,
// which fails as they would when someone made it meanwhile, and the finished file is
// renamed over it while it is still the one made here.
int ClaimAndRenameOver(TargetFile::Place& place) {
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
int TakeTheNewName(TargetFile::Place& place) {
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

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

TargetFile::TargetFile(const std::string& path, FolderListings* listings) {
  if (path.empty()) throw EFCreateError(path, ENOENT);
  Opened opened = OpenTarget(path);
  if (opened.fd.Valid() && S_ISCHR(opened.info.st_mode)) {
    // The null device and /dev/full are shared by every program and written where they are.
    file_ = FileHandle(opened.fd.Release());
    return;
  }
  std::unique_ptr<Place, PlaceDeleter> place(std::make_unique<Place>().release());
  place->existed = opened.fd.Valid();
  if (place->existed) {
    if (const int refused = HoldUnshared(opened.fd.Get()); refused != 0)
      throw EFCreateError(path, refused);
    place->oldInfo = opened.info;
  }
  FindPlace(path, opened, *place);
  CheckReplaceable(path, opened.fd.Get(), *place);
  place->old = std::move(opened.fd);
  SweepLeftovers(*place, listings);
  Descriptor made = MakeNewFile(path, *place);
  file_ = FileHandle(made.Release());
  place_ = std::move(place);
}

void TargetFile::Check(const std::string& path) {
  if (path.empty()) throw EFCreateError(path, ENOENT);
  Opened opened = OpenTarget(path);
  if (opened.fd.Valid() && S_ISCHR(opened.info.st_mode)) return;
  Place place;
  place.existed = opened.fd.Valid();
  if (place.existed) {
    if (const int refused = HoldUnshared(opened.fd.Get()); refused != 0)
      throw EFCreateError(path, refused);
    place.oldInfo = opened.info;
  }
  FindPlace(path, opened, place);
  CheckReplaceable(path, opened.fd.Get(), place);
}

bool TargetFile::ReplacesAFile() const noexcept {
  return place_ && place_->existed;
}

void TargetFile::PlaceDeleter::operator()(Place* place) const noexcept {
  std::default_delete<Place>()(place);
}

void TargetFile::DiscardNew() noexcept {
  if (!place_->hidden.empty()) ::unlinkat(place_->folder.Get(), place_->hidden.c_str(), 0);
}

int TargetFile::CarryOver() noexcept {
  const Place& place = *place_;
  if (!place.existed) return 0;
  const int made = static_cast<int>(file_.native_);
  // As the old target is now, not as it was at the open: a chmod or chown during the
  // copy is kept. The owner first: a change of owner clears setuid, setgid and
  // capabilities, which the bits and the attributes then bring back.
  struct stat& now = place_->carried;
  if (::fstat(place.old.Get(), &now) != 0) return errno;
  if (::fchown(made, now.st_uid, now.st_gid) != 0) {
    // A file system without owners (FAT) may refuse what it already shows.
    struct stat mine {};
    if (::fstat(made, &mine) != 0 || mine.st_uid != now.st_uid || mine.st_gid != now.st_gid)
      return ReasonOwnedByAnother;
  }
  // A file system that keeps no modes (FAT through FUSE) has none to give.
  if (::fchmod(made, now.st_mode & 07777) != 0 && errno != ENOSYS && errno != EOPNOTSUPP)
    return errno;
  return CopyAttributes(place.old.Get(), made);
}

int64_t TargetFile::FreeSpace() const noexcept {
  struct statvfs info {};
  if (::fstatvfs(static_cast<int>(file_.native_), &info) != 0) return -1;
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

int TargetFile::FlushNew() noexcept {
  return ::fsync(static_cast<int>(file_.native_)) == 0 ? 0 : errno;
}

// The old target as it is now, just before the rename: bytes written to it since its
// open (its size or mtime) stop the repair, as they would be lost; a change of its
// owner, mode or attributes since they were carried over (its ctime) is carried over
// again, and flushed, so that the new file has them as they are now.
int TargetFile::CheckOldTarget() noexcept {
  Place& place = *place_;
  for (int tries = 0; tries < 3; ++tries) {
    struct stat now {};
    if (::fstat(place.old.Get(), &now) != 0) return errno;
    if (now.st_size != place.oldInfo.st_size || !SameTime(now.st_mtim, place.oldInfo.st_mtim))
      return ReasonTargetChanged;
    if (SameTime(now.st_ctim, place.carried.st_ctim)) return 0;
    if (const int code = CarryOver(); code != 0) return code;
    if (const int code = FlushNew(); code != 0) return code;
  }
  return ReasonTargetChanged;
}

int TargetFile::PutInPlace() noexcept {
  Place& place = *place_;
  const int made = static_cast<int>(file_.native_);
  if (place.existed) {
    if (const int code = CheckOldTarget(); code != 0) return code;
    if (!StillNamed(place)) return ReasonTargetMoved;
  }
  // A new name is given to an unnamed file at once, by a link; an old target is
  // replaced by a rename, since a link cannot replace a name, so the file is linked
  // under a hidden name first.
  if (place.unnamed && !place.existed) return LinkUnnamed(made, place.folder.Get(), place.name);
  if (place.unnamed) {
    if (const int error = LinkUnnamedHidden(made, place); error != 0) return error;
  }
  return place.existed ? RenameOverTheOld(place) : TakeTheNewName(place);
}

std::string TargetFile::FolderKey() const {
  struct stat info {};
  if (!place_ || ::fstat(place_->folder.Get(), &info) != 0) return {};
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

int TargetFile::FlushPlace() noexcept {
  const Place& place = *place_;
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
