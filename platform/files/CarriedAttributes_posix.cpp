// The attributes the new file carries over from the old target on POSIX: its owner and
// group, its mode, its extended attributes and its ACL, as they are when it is replaced.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/errors/Exceptions.h"
#include "platform/files/TargetFile.h"
#include "platform/files/TargetPlace_posix.h"

namespace {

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

}  // namespace

int TargetFile::CarryOver() noexcept {
  const TargetPlace& place = *place_;
  if (!place.replacesOld) return 0;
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
