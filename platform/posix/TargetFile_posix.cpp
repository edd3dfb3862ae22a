// The target on POSIX. Every step after the first open is taken relative to the folder
// of the file that open reached, read back from /proc/self/fd, so no path of ours ever
// resolves a link: the kernel does, with fs.protected_symlinks and fs.protected_regular
// in force. The holds are flock()s, as the job's other files are held.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/TargetFile.h"
#include "platform/posix/Descriptor.h"
#include "platform/posix/Hold.h"

#ifdef PALVORIN_STREAM_HOOKS
// Test builds only: false makes new files take the hidden name from the start, as on a
// file system without O_TMPFILE.
bool UnnamedNewFilesAllowed();
#endif

struct TargetFile::Place {
  Descriptor old;  // the old target, held until the new file has replaced it
  struct stat oldInfo {};
  Descriptor folder;   // the folder both files are in (O_PATH)
  std::string name;    // the target's name in that folder
  std::string hidden;  // the new file's name, where it has one before its replace
  size_t longestName = NAME_MAX;
  bool existed = false;
  bool replaced = false;
};

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name under /proc of the file behind `fd`: a link to it that needs no privilege.
std::string ProcLink(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// The path of the file behind `fd`, as the kernel reached it; empty without /proc or
// when the file has been removed meanwhile.
std::string PathOf(int fd, int& error) {
  std::string path(PATH_MAX, '\0');
  const ssize_t length = ::readlink(ProcLink(fd).c_str(), path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) {
    error = length < 0 ? errno : ENAMETOOLONG;
    return {};
  }
  path.resize(static_cast<size_t>(length));
  constexpr char kDeleted[] = " (deleted)";
  constexpr size_t kDeletedLength = sizeof kDeleted - 1;
  if (path[0] != '/' ||
      (path.size() > kDeletedLength &&
       path.compare(path.size() - kDeletedLength, kDeletedLength, kDeleted) == 0)) {
    error = ENOENT;
    return {};
  }
  return path;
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

// Removes the new files of ours that an earlier process left beside this target (a
// kill between link and rename, a crash of the system, a file system without
// O_TMPFILE). One that somebody still holds is another job's, at work: it stays.
void RemoveLeftovers(int folder, const std::string& prefix) {
  Descriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.Valid()) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing.Get()), &::closedir);
  if (!dir) return;
  listing.Release();
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!IsHiddenNameFor(entry->d_name, prefix)) continue;
    const Descriptor file(
        ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {};
    struct stat named {};
    if (file.Valid() && HoldUnshared(file.Get()) == 0 && ::fstat(file.Get(), &held) == 0 &&
        S_ISREG(held.st_mode) &&
        ::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named))
      ::unlinkat(folder, entry->d_name, 0);
  }
}

// Makes the new file under a hidden name of ours, held from the instant it exists.
Descriptor MakeHidden(TargetFile::Place& place, mode_t mode, int& error) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string hidden = HiddenNameFor(place.name, place.longestName, UniqueLetters());
    Descriptor fd(::openat(place.folder.Get(), hidden.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.Valid()) {
      if (errno == EEXIST) continue;
      error = errno;
      return Descriptor();
    }
    // Another job's clean-up may take the name in the instant before the lock: it then
    // holds the file and removes it, and another name is tried.
    if (const int refused = HoldUnshared(fd.Get()); refused != 0) {
      if (refused == ReasonInUse) continue;
      ::unlinkat(place.folder.Get(), hidden.c_str(), 0);
      error = refused;
      return Descriptor();
    }
    struct stat made {};
    struct stat named {};
    if (::fstat(fd.Get(), &made) == 0 &&
        ::fstatat(place.folder.Get(), hidden.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(made, named)) {
      place.hidden = std::move(hidden);
      return fd;
    }
  }
  error = EEXIST;
  return Descriptor();
}

// Whether a link can be given to an unnamed file here: through /proc/self/fd.
bool ProcFdAvailable() {
  return ::access("/proc/self/fd", X_OK) == 0;
}

// The new file: unnamed where the file system allows it, else hidden and named.
Descriptor MakeNewFile(TargetFile::Place& place, int& error) {
  // An old target's bits are set at the replace; until then only its owner may look.
  const mode_t mode = place.existed ? 0600 : 0666;
#ifdef PALVORIN_STREAM_HOOKS
  const bool unnamed = UnnamedNewFilesAllowed() && ProcFdAvailable();
#else
  const bool unnamed = ProcFdAvailable();
#endif
  if (unnamed) {
    Descriptor fd(::openat(place.folder.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (fd.Valid()) {
      error = HoldUnshared(fd.Get());
      if (error == 0) return fd;
      return Descriptor();
    }
    // A file system or kernel without O_TMPFILE says so in one of these.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
      error = errno;
      return Descriptor();
    }
  }
  return MakeHidden(place, mode, error);
}

// The old file's owner and group where we may give them, its bits, then its extended
// attributes, in that order: a change of owner clears setuid, setgid and capabilities.
void CarryOver(int from, const struct stat& info, int to) {
  if (::fchown(to, info.st_uid, info.st_gid) != 0) {
    // Not ours to give away: the group alone, where the user is in it.
    const int groupOnly = ::fchown(to, static_cast<uid_t>(-1), info.st_gid);
    static_cast<void>(groupOnly);
  }
  ::fchmod(to, info.st_mode & 07777);
  const ssize_t listed = ::flistxattr(from, nullptr, 0);
  if (listed <= 0) return;
  std::vector<char> names(static_cast<size_t>(listed));
  const ssize_t got = ::flistxattr(from, names.data(), names.size());
  if (got <= 0) return;
  std::vector<char> value;
  for (size_t at = 0; at < static_cast<size_t>(got);) {
    const char* attribute = names.data() + at;
    at += std::char_traits<char>::length(attribute) + 1;
    const ssize_t size = ::fgetxattr(from, attribute, nullptr, 0);
    if (size < 0) continue;
    value.resize(static_cast<size_t>(size));
    const ssize_t read = ::fgetxattr(from, attribute, value.data(), value.size());
    if (read >= 0) ::fsetxattr(to, attribute, value.data(), static_cast<size_t>(read), 0);
  }
}

}  // namespace

TargetFile::TargetFile(const std::string& path) {
  if (path.empty()) throw EFCreateError(path, ENOENT);
  // As ">" opens it, but without creating: a new name stays free until the replace.
  Descriptor old(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (old.Valid()) {
    if (::fstat(old.Get(), &info) != 0) throw EFCreateError(path, errno);
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
      // A device is shared by every program and written where it is.
      file_ = FileHandle(old.Release());
      return;
    }
    // A pipe or a socket cannot be positioned, as the repair must.
    if (!S_ISREG(info.st_mode)) throw EFCreateError(path, ESPIPE);
  } else if (errno == ENOENT) {
    // Nothing there, or a link that leads to nothing: a create would make the file it
    // leads to, somewhere else.
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 || errno != ENOENT) throw EFCreateError(path, ENOENT);
  } else {
    throw EFCreateError(path, errno);
  }

  place_ = std::make_unique<Place>();
  Place& place = *place_;
  place.existed = old.Valid();
  std::string folderPath;
  if (place.existed) {
    if (const int refused = HoldUnshared(old.Get()); refused != 0)
      throw EFCreateError(path, refused);
    if (ProcFdAvailable()) {
      int error = 0;
      const std::string reached = PathOf(old.Get(), error);
      if (reached.empty()) throw EFCreateError(path, error);
      Split(reached, folderPath, place.name);
    } else {
      // Without /proc the file reached is unknown; only a path without a link at its
      // end is sure to name it.
      struct stat link {};
      if (::lstat(path.c_str(), &link) != 0 || S_ISLNK(link.st_mode))
        throw EFCreateError(path, ELOOP);
      Split(path, folderPath, place.name);
    }
  } else {
    Split(path, folderPath, place.name);
    if (place.name.empty() || place.name == "." || place.name == "..")
      throw EFCreateError(path, EISDIR);
  }

  place.folder.Reset(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!place.folder.Valid()) throw EFCreateError(path, errno);
  if (const long longest = ::fpathconf(place.folder.Get(), _PC_NAME_MAX); longest > 0)
    place.longestName = static_cast<size_t>(longest);
  if (place.name.size() > place.longestName) throw EFCreateError(path, ENAMETOOLONG);

  if (place.existed) {
    struct stat folder {};
    struct stat named {};
    if (::fstat(place.folder.Get(), &folder) != 0) throw EFCreateError(path, errno);
    if (::fstatat(place.folder.Get(), place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(named, info))
      throw EFCreateError(path, ReasonTargetMoved);
    if (StickyForbids(folder, info)) throw EFCreateError(path, EPERM);
    if ((folder.st_mode & S_ISVTX) != 0) {
      // What ">" refuses in a sticky folder under fs.protected_regular, refused here.
      const Descriptor asShell(
          ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
      if (!asShell.Valid()) throw EFCreateError(path, errno);
    }
    place.oldInfo = info;
    place.old = std::move(old);
  }

  RemoveLeftovers(place.folder.Get(), HiddenPrefixFor(place.name, place.longestName));
  int error = 0;
  Descriptor made = MakeNewFile(place, error);
  if (!made.Valid())
    throw EFCreateError(path, error == EACCES || error == EPERM ? ReasonFolderNotWritable : error);
  file_ = FileHandle(made.Release());
}

TargetFile::~TargetFile() {
  Close();
}

void TargetFile::Close() noexcept {
  // A hidden name goes while the new file is still held, so no clean-up takes it.
  if (place_ && !place_->replaced && !place_->hidden.empty())
    ::unlinkat(place_->folder.Get(), place_->hidden.c_str(), 0);
  file_.Close();
  place_.reset();
}

int TargetFile::Replace() noexcept {
  if (!file_.IsOpen()) return EBADF;
  if (!place_ || place_->replaced) return 0;
  Place& place = *place_;
  const int folder = place.folder.Get();
  const int made = static_cast<int>(file_.native_);
  if (place.existed) {
    CarryOver(place.old.Get(), place.oldInfo, made);
    struct stat named {};
    if (::fstatat(folder, place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(named, place.oldInfo))
      return ReasonTargetMoved;
  }

  if (place.hidden.empty()) {
    // Unnamed: a link through /proc gives it a name, which needs no privilege. A new
    // target is linked at its name at once, which fails if someone made it meanwhile;
    // an old one is replaced by a rename, since a link cannot replace a name.
    const std::string proc = ProcLink(made);
    if (!place.existed) {
      if (::linkat(AT_FDCWD, proc.c_str(), folder, place.name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return errno;
      place.replaced = true;
      return 0;
    }
    for (int tries = 0;; ++tries) {
      std::string hidden = HiddenNameFor(place.name, place.longestName, UniqueLetters());
      if (::linkat(AT_FDCWD, proc.c_str(), folder, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        place.hidden = std::move(hidden);
        break;
      }
      if (errno != EEXIST || tries == 100) return errno;
    }
  }

  if (place.existed) {
    if (::renameat(folder, place.hidden.c_str(), folder, place.name.c_str()) != 0) return errno;
  } else if (::renameat2(folder, place.hidden.c_str(), folder, place.name.c_str(),
                         RENAME_NOREPLACE) != 0) {
    // A file system without RENAME_NOREPLACE: a link refuses a taken name just as well.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::linkat(folder, place.hidden.c_str(), folder, place.name.c_str(), 0) != 0) return errno;
    ::unlinkat(folder, place.hidden.c_str(), 0);
  }
  place.hidden.clear();
  place.replaced = true;
  return 0;
}
