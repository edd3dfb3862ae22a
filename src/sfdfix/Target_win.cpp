// The new file on Windows: made with CREATE_NEW and no hidden attribute, so that the
// target it becomes is not hidden, and moved over the target with MoveFileExW. A
// target that someone holds is found before the repair, by an unshared open.
#include <windows.h>

#include <string_view>

#include "platform/Exceptions.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"
#include "src/sfdfix/Target.h"

namespace {

// Where the folder part of `path` ends: after its last separator or its drive.
size_t NameStart(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/:");
  return separator == std::wstring::npos ? 0 : separator + 1;
}

// Whether the system reads `path` as a device: Windows before 11 takes "prn.sfd" in
// any folder for the printer, and says so by its full path, "\\.\PRN". Such a target
// is never a file to replace, even where the device does not open.
bool NamesADevice(const std::wstring& path) {
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return length > 4 && length < MAX_PATH && std::wstring_view(full, 4) == L"\\\\.\\";
}

}  // namespace

TargetFile::TargetFile(const std::string& target) : target_(target) {
  const std::wstring wideTarget = Widen(target);
  // Asked without any access, so a held target or a device is merely looked at.
  const KernelHandle existing(
      CreateFileW(wideTarget.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (existing.Get() != nullptr) {
    BY_HANDLE_FILE_INFORMATION info{};
    const bool isFile = GetFileType(existing.Get()) == FILE_TYPE_DISK &&
                        GetFileInformationByHandle(existing.Get(), &info) &&
                        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    // A device or a folder: the job opens it in place, and refuses what it cannot
    // write.
    if (!isFile) return;
    // A symbolic link of Windows' own: the file it leads to is replaced.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      wchar_t final[32768];
      const DWORD length =
          GetFinalPathNameByHandleW(existing.Get(), final, std::size(final), FILE_NAME_NORMALIZED);
      if (length > 0 && length < std::size(final)) target_ = Narrow(std::wstring(final, length));
    }
    // Held by someone: refused now, as a create over it would be, not after the copy.
    const KernelHandle probe(CreateFileW(Widen(target_).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (probe.Get() == nullptr && GetLastError() == ERROR_SHARING_VIOLATION)
      throw EFCreateError(target, ERROR_SHARING_VIOLATION);
  } else if (NamesADevice(wideTarget)) {
    return;  // in place: the job's open refuses every device but the null device
  }
  const std::wstring wide = Widen(target_);
  const size_t nameStart = NameStart(wide);
  const std::wstring folder = wide.substr(0, nameStart);
  const std::string name = Narrow(wide.substr(nameStart));
  for (int tries = 0;; ++tries) {
    const std::wstring path = folder + Widen(NewFileName(name, UniqueLetters()));
    const KernelHandle made(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (made.Get() != nullptr) {
      newFile_ = Narrow(path);
      return;
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || tries == 100)
      throw EFCreateError(target, static_cast<int>(error));
  }
}

TargetFile::~TargetFile() {
  if (!newFile_.empty() && !replaced_) DeleteFileW(Widen(newFile_).c_str());
}

int TargetFile::Replace() noexcept {
  if (newFile_.empty() || replaced_) return 0;
  if (!MoveFileExW(Widen(newFile_).c_str(), Widen(target_).c_str(), MOVEFILE_REPLACE_EXISTING))
    return static_cast<int>(GetLastError());
  replaced_ = true;
  return 0;
}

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
