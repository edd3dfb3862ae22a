// The ways the new file takes the target's name on Windows: a rename by handle over the
// old target, and for a new name a link, or where the file system has none (FAT) a
// rename that does not replace.
#include <windows.h>

// After windows.h, which they need.
#include <winternl.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/errors/Exceptions.h"
#include "platform/files/TargetFile.h"
#include "platform/files/TargetPlace_win.h"

// ntdll's own calls, which sfdfix.exe may import where advapi32 is not: a second name for
// a file by its handle.
extern "C" {
NTSTATUS NTAPI NtSetInformationFile(HANDLE file, PIO_STATUS_BLOCK status, PVOID information,
                                    ULONG length, FILE_INFORMATION_CLASS kind);
ULONG NTAPI RtlNtStatusToDosError(NTSTATUS status);
}

namespace target {

namespace {

// The system's own name for a full path ("\??\C:\x", "\??\UNC\server\x"), as the
// calls by handle take it.
std::wstring NtPath(const std::wstring& full) {
  if (full.rfind(L"\\\\?\\", 0) == 0) return L"\\??\\" + full.substr(4);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

// Gives the new file the target's name, in one step that refuses a name taken in any
// form. A link refuses it whatever the rename does: Wine's rename without replace looks
// first and renames next, which a native process can come between, and it takes a link
// of its host that leads nowhere for a free name. Returns 0, the system's code, or
// ERROR_NOT_SUPPORTED where the file system has no links (FAT).
DWORD LinkAtTheName(HANDLE made, const std::wstring& target) {
  const std::wstring name = NtPath(target);
  const size_t nameBytes = name.size() * sizeof(wchar_t);
  struct LinkInformation {
    BOOLEAN ReplaceIfExists;
    HANDLE RootDirectory;
    ULONG FileNameLength;
    WCHAR FileName[1];
  };
  std::vector<unsigned char> buffer(sizeof(LinkInformation) + nameBytes);
  auto* link = reinterpret_cast<LinkInformation*>(buffer.data());
  link->ReplaceIfExists = FALSE;
  link->RootDirectory = nullptr;
  link->FileNameLength = static_cast<ULONG>(nameBytes);
  std::memcpy(link->FileName, name.data(), nameBytes);
  IO_STATUS_BLOCK status{};
  constexpr auto kFileLinkInformation = static_cast<FILE_INFORMATION_CLASS>(11);
  const NTSTATUS linked = NtSetInformationFile(
      made, &status, link, static_cast<ULONG>(buffer.size()), kFileLinkInformation);
  if (NT_SUCCESS(linked)) return 0;
  const DWORD error = RtlNtStatusToDosError(linked);
  // No link here: Windows' FAT says so, Wine's host refuses it as not permitted.
  if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
      error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_PARAMETER)
    return ERROR_NOT_SUPPORTED;
  return error;
}

// Renames the new file to the target's name; over the old target where there is one.
DWORD RenameToTheName(HANDLE made, const std::wstring& target, bool replace) {
  const size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename->FileName, target.data(), nameBytes);
  return SetFileInformationByHandle(made, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))
             ? 0
             : GetLastError();
}

}  // namespace

}  // namespace target

int TargetFile::PutInPlace() noexcept {
  if (!file_.IsOpen()) return ERROR_INVALID_HANDLE;
  TargetPlace& place = *place_;
  const HANDLE made = target::AsHandle(file_.native_);
  // The file at the target's name must still be the one held since the start.
  if (place.replacesOld && !target::NamesTheFile(place.target, place.old.Get()))
    return ReasonTargetMoved;
  if (!target::MarkForDeletion(made, false)) return static_cast<int>(GetLastError());

  DWORD error = 0;
  if (place.replacesOld) {
    // A rename by handle fails over a file that any handle holds, ours included.
    place.old.Reset();
    error = target::RenameToTheName(made, place.target, true);
  } else {
    error = target::LinkAtTheName(made, place.target);
    if (error == 0) {
      // The hidden name goes at the close; the target's name stays. Left behind where
      // that fails, it is a leftover that nobody holds, for a later repair to remove.
      target::MarkForDeletion(made, true);
      return 0;
    }
    if (error == ERROR_NOT_SUPPORTED) error = target::RenameToTheName(made, place.target, false);
  }
  if (error != 0) {
    // Removed at its close after all; the old target was never touched.
    if (!target::MarkForDeletion(made, true)) {
      file_.Close();
      DeleteFileW(place.hidden.c_str());
    }
    return static_cast<int>(error);
  }
  return 0;
}
