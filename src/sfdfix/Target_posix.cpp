// The new file on POSIX: made with O_EXCL and the mode of a plain create, so a new
// target gets 0666 less the umask; over an old target it takes the old one's bits.
// The old target is held (flock) until rename() replaces it, as the job holds its
// files, so nobody opens it half-way through; the replaced file drops the hold.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/Exceptions.h"
#include "src/sfdfix/Target.h"

namespace {

// `path` with its symbolic links followed, as far as they lead; the last one may
// lead to nothing yet.
std::string Followed(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string leadsTo(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), leadsTo.data(), leadsTo.size());
    if (length <= 0 || static_cast<size_t>(length) >= leadsTo.size()) return path;
    leadsTo.resize(static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    path = leadsTo[0] == '/' || slash == std::string::npos ? leadsTo
                                                           : path.substr(0, slash + 1) + leadsTo;
  }
  return path;
}

}  // namespace

TargetFile::TargetFile(const std::string& target) : target_(Followed(target)) {
  struct stat old {};
  const bool exists = ::stat(target_.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    // A device, a folder or a pipe: the job opens it in place, and refuses what it
    // cannot write.
    target_ = target;
    return;
  }
  if (exists) {
    held_.Reset(::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (held_.Valid() && ::flock(held_.Get(), LOCK_EX | LOCK_NB) != 0)
      throw EFCreateError(target, errno == EWOULDBLOCK ? EBUSY : errno);
  }
  const size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  for (int tries = 0;; ++tries) {
    std::string path = folder + NewFileName(name, UniqueLetters());
    const Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.Valid()) {
      if (exists) ::fchmod(fd.Get(), old.st_mode & 07777);
      newFile_ = std::move(path);
      return;
    }
    if (errno != EEXIST || tries == 100) throw EFCreateError(target, errno);
  }
}

TargetFile::~TargetFile() {
  // The old target stays held until the new file is gone.
  if (!newFile_.empty() && !replaced_) ::unlink(newFile_.c_str());
}

int TargetFile::Replace() noexcept {
  if (newFile_.empty() || replaced_) return 0;
  if (::rename(newFile_.c_str(), target_.c_str()) != 0) return errno;
  replaced_ = true;
  return 0;
}

bool FolderIgnoresCase(const std::string& folder) {
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (int tries = 0; tries < 10; ++tries) {
    const std::string name = ProbeName();
    Descriptor fd(::open((base + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.Valid()) {
      if (errno == EEXIST) continue;
      return false;
    }
    struct stat probe {};
    struct stat other {};
    const bool same = ::fstat(fd.Get(), &probe) == 0 &&
                      ::stat((base + InCapitals(name)).c_str(), &other) == 0 &&
                      probe.st_dev == other.st_dev && probe.st_ino == other.st_ino;
    fd.Reset();
    ::unlink((base + name).c_str());
    return same;
  }
  return false;
}
