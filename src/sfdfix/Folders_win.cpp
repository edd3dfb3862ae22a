// Folders on Windows: UTF-16 at every call; a folder is known by its volume's serial
// number and its file index, which any spelling of its path leads to.
#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/system/Handles_win.h"
#include "platform/system/Utf_win.h"
#include "src/sfdfix/Console.h"
#include "src/sfdfix/Folders.h"

namespace {

// Owns a search that FindFirstFileExW began.
class FindHandle {
 public:
  // The handle may be one from a failed search: the object then only carries INVALID_HANDLE_VALUE
  // for Get() to report, and the destructor closes nothing.
  explicit FindHandle(HANDLE handle) noexcept : handle_(handle) {}
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  }
  HANDLE Get() const noexcept { return handle_; }

 private:
  HANDLE handle_;
};

// The system's own words for an error, without their closing full stop: a folder's
// problem stands inside a sentence of its own.
std::string FolderReason(DWORD error) {
  std::string reason = SystemReason(static_cast<int>(error));
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
  // An error that the system has no words for still leaves a number to look up, so a problem is
  // never an empty string, which would read as success.
  return reason.empty() ? "system error " + std::to_string(error) : reason;
}

// Errors that a user would understand as nothing being there; a name the system cannot accept and
// an unreachable network path count among them.
bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

}  // namespace

// Reads the attributes first, so that a missing folder and a plain file get words of their own,
// and only then searches. On these early returns both lists are empty and `problem` tells why.
FolderListing ListFiles(const std::string& folder) {
  FolderListing listing;
  const DWORD attributes = GetFileAttributesW(Widen(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    listing.problem = IsMissing(error) ? "it does not exist" : FolderReason(error);
    return listing;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    listing.problem = "it is not a folder";
    return listing;
  }
  WIN32_FIND_DATAW found{};
  const FindHandle search(FindFirstFileExW(Widen(InFolder(folder, "*")).c_str(), FindExInfoBasic,
                                           &found, FindExSearchNameMatch, nullptr, 0));
  if (search.Get() == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // The folder is known to exist by now, so no match for "*" means that it is empty, as the root
    // of a drive can be, having no "." entry. That is a listing without a problem.
    if (error != ERROR_FILE_NOT_FOUND) listing.problem = FolderReason(error);
    return listing;
  }
  // The search call has already put the first entry in `found`, so the body runs before
  // FindNextFileW is first asked.
  do {
    const std::wstring name = found.cFileName;
    // In a do-while, `continue` goes to the condition, so the next entry is still fetched.
    if (name == L"." || name == L"..") continue;
    ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? listing.files : listing.others)
        .push_back(Narrow(name));
  } while (FindNextFileW(search.Get(), &found));
  // Read right after the loop, before another call can change it. ERROR_NO_MORE_FILES is the
  // normal end; anything else means that the listing broke off.
  const DWORD error = GetLastError();
  return FinishedListing(std::move(listing),
                         error != ERROR_NO_MORE_FILES ? FolderReason(error) : std::string());
}

namespace {

// What the file system knows of whatever is at `path`, links followed. Asking for
// its attributes only, shared every way, disturbs nobody who holds it; backup
// semantics open a folder too.
std::optional<BY_HANDLE_FILE_INFORMATION> InformationOf(const std::string& path) {
  const KernelHandle object(CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                        nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (object.Get() == nullptr || !GetFileInformationByHandle(object.Get(), &info))
    return std::nullopt;
  return info;
}

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<FileId> IdentityOf(const std::string& path) {
  const auto info = InformationOf(path);
  if (!info || (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::nullopt;
  return IdOf(*info);
}

std::optional<FileId> FileIdentityOf(const std::string& path) {
  const auto info = InformationOf(path);
  if (!info) return std::nullopt;
  return IdOf(*info);
}

std::string ListedPath(const std::string& folder, const std::string& name) {
  const std::wstring wide = Widen(folder.empty() ? "." : folder);
  // With no buffer the call returns the size including the closing null, while the second returns
  // the length without it: for C:\Movies, 10 and then 9. A second result of 10 or more means that
  // the path grew in between, and the plain joined path is used.
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return InFolder(folder, name);
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return InFolder(folder, name);
  full.resize(length);
  if (full.rfind(L"\\\\", 0) != 0)
    full = L"\\\\?\\" + full;
  else if (full.rfind(L"\\\\?\\", 0) != 0 && full.rfind(L"\\\\.\\", 0) != 0)
    full = L"\\\\?\\UNC\\" + full.substr(2);
  return InFolder(Narrow(full), name);
}

std::string CreateFolder(const std::string& path) {
  if (CreateDirectoryW(Widen(path).c_str(), nullptr)) return {};
  const DWORD error = GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) return "its parent folder does not exist";
  if (error == ERROR_ALREADY_EXISTS) return "something that is not a folder has that name";
  return FolderReason(error);
}

std::string InFolder(const std::string& folder, const std::string& name) {
  // After a bare drive such as "C:" a separator would change the meaning from that drive's current
  // folder to its root.
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/' || folder.back() == ':'))
    return folder + name;
  return folder + "\\" + name;
}

// The file system's own rule: each UTF-16 unit by its upper case, whatever the
// user's language.
std::string CaseFolding::Key(const std::string& name) const {
  const std::wstring wide = Widen(name);
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  std::wstring upper(wide.size(), L'\0');
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), size, upper.data(), size,
                    nullptr, nullptr, 0) != size)
    return name;
  return Narrow(upper);
}

// Makes a short-lived file and asks for it by its name in capitals: if that finds something, the
// folder ignores case. The probe must stay open until the answer is in, because closing it deletes
// it. A name already taken is tried again with another, up to ten times.
bool FolderIgnoresCase(const std::string& folder) {
  const std::wstring base = Widen(folder.empty() || folder.back() == '\\' ? folder : folder + "\\");
  for (int tries = 0; tries < 10; ++tries) {
    const std::string name = ProbeName();
    const KernelHandle probe(
        CreateFileW((base + Widen(name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (probe.Get() == nullptr) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return true;  // the rule of Windows' own file systems
    }
    return GetFileAttributesW((base + Widen(InCapitals(name))).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  return true;
}
