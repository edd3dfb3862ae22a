// The target's place on POSIX: the old target opened by the kernel alone, as ">" opens
// it, with fs.protected_symlinks and fs.protected_regular in force, and its folder. That
// folder is found by following the path's last links by their text, one at a time, and
// trusted only when the name found there is the very file opened (by device and inode),
// never by the text of a path read back from /proc.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/errors/Exceptions.h"
#include "platform/files/TargetPlace_posix.h"

namespace target {

namespace {

// Links followed by their text before giving up, as the kernel's own limit.
constexpr int kMostLinks = 40;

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

// The text of the link `name` in `folder`; empty when it cannot be read.
std::string LinkText(int folder, const std::string& name) {
  std::string text(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(folder, name.c_str(), text.data(), text.size());
  if (length <= 0 || static_cast<size_t>(length) >= text.size()) return {};
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The old target opened for writing, as ">" opens it but without creating (a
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

// The folder of the file opened, and its name there. The path's last links are
// followed by their text, each relative to the folder it is in; the name found must be
// the file opened, else it moved meanwhile.
void FindPlace(const std::string& path, const Opened& opened, TargetPlace& place) {
  std::string folderPath;
  Split(path, folderPath, place.name);
  place.folder.Reset(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!place.folder.Valid()) throw EFCreateError(path, errno);
  if (!place.replacesOld) {
    if (place.name.empty() || place.name == "." || place.name == "..")
      throw EFCreateError(path, EISDIR);
  }
  for (int links = 0; place.replacesOld; ++links) {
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

}  // namespace target
