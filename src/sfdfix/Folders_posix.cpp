// Folders on POSIX: names are bytes; a folder is known by its device and inode.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/system/Descriptor_posix.h"
#include "src/sfdfix/Folders.h"
#include "src/sfdfix/Utf8.h"

namespace {

class OpenFolder {
 public:
  explicit OpenFolder(const std::string& path) noexcept : dir_(::opendir(path.c_str())) {}
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DIR* Get() const noexcept { return dir_; }

 private:
  DIR* dir_;
};

std::string ReasonOf(int error) {
  if (error == ENOENT) return "it does not exist";
  if (error == ENOTDIR) return "it is not a folder";
  return std::strerror(error);
}

}  // namespace

FolderListing ListFiles(const std::string& folder) {
  FolderListing listing;
  const OpenFolder dir(folder);
  if (dir.Get() == nullptr) {
    listing.problem = ReasonOf(errno);
    return listing;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.Get());
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Links are followed: a link to a movie is that movie, a dangling one nothing.
    struct stat info {};
    if (::fstatat(::dirfd(dir.Get()), entry->d_name, &info, 0) != 0) continue;
    (S_ISREG(info.st_mode) ? listing.files : listing.others).push_back(name);
  }
  return FinishedListing(std::move(listing), errno != 0 ? ReasonOf(errno) : std::string());
}

std::optional<FileId> IdentityOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return FileId{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

std::optional<FileId> FileIdentityOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

std::string ListedPath(const std::string& folder, const std::string& name) {
  return InFolder(folder, name);
}

std::string CreateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  if (errno == ENOENT) return "its parent folder does not exist";
  if (errno == EEXIST) return "something that is not a folder has that name";
  return std::strerror(errno);
}

std::string InFolder(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Names are bytes to the file system, but the people who name movies read letters:
// letters are compared by their simple case folding, from a table built into the
// program (CaseFoldingTable.cmake), so that the comparison is the same on every host
// and no locale files are read; bytes that are no UTF-8 stay as they are.

namespace {

// One row of the case table: the points first, first + step, ... up to last fold to
// themselves plus distance.
struct FoldRow {
  char32_t first;
  char32_t last;
  char32_t step;
  int32_t distance;
};

char32_t Folded(char32_t point) {
  static constexpr FoldRow kRows[] = {
#include "CaseFoldingTable.inc"
  };
  const auto after = std::upper_bound(std::begin(kRows), std::end(kRows), point,
                                      [](char32_t p, const FoldRow& row) { return p < row.first; });
  if (after == std::begin(kRows)) return point;
  const FoldRow& row = *(after - 1);
  if (point > row.last || (point - row.first) % row.step != 0) return point;
  return static_cast<char32_t>(static_cast<int32_t>(point) + row.distance);
}

void Encode(char32_t point, std::string& into) {
  if (point < 0x80) {
    into += static_cast<char>(point);
  } else if (point < 0x800) {
    into += static_cast<char>(0xC0 | (point >> 6));
    into += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    into += static_cast<char>(0xE0 | (point >> 12));
    into += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    into += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    into += static_cast<char>(0xF0 | (point >> 18));
    into += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    into += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    into += static_cast<char>(0x80 | (point & 0x3F));
  }
}

}  // namespace

std::string CaseFolding::Key(const std::string& name) const {
  std::string key;
  for (size_t at = 0; at < name.size();) {
    const Utf8Sequence decoded = Utf8SequenceAt(name, at);
    if (decoded.length == 0) {
      key += name[at++];
      continue;
    }
    Encode(Folded(decoded.point), key);
    at += decoded.length;
  }
  return key;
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
