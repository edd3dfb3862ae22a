// The target on Windows. The new file is made with CREATE_NEW, share mode 0, and marked
// for deletion at once, so the system removes it however the process ends; the mark is
// cleared only at the replace, which gives that very handle the target's name.
//
// The new file is held by a lock on its first byte, the hold that both builds agree on:
// under Wine, LockFileEx is a POSIX record lock on the host's file, which a native
// sfdfix tests before it removes a leftover, and its own lock makes ours fail.
#include <windows.h>

// After windows.h, which they need.
#include <winternl.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/errors/Exceptions.h"
#include "platform/files/Devices_win.h"
#include "platform/files/TargetFile.h"
#include "platform/system/Handles_win.h"
#include "platform/system/Utf_win.h"

struct TargetFile::Place {
  KernelHandle old;     // the old target, held unshared until just before the rename
  std::wstring target;  // the full path of the file replaced
  std::wstring folder;  // the full path of its folder, with its last separator
  std::wstring hidden;  // the new file's full path until its replace
  DWORD volume = 0;     // the old target's identity
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  bool existed = false;
};

// ntdll's own calls, which sfdfix.exe may import where advapi32 is not: a file's owner,
// and a second name for a file by its handle.
extern "C" {
NTSTATUS NTAPI NtQuerySecurityObject(HANDLE object, SECURITY_INFORMATION what,
                                     PSECURITY_DESCRIPTOR descriptor, ULONG length, PULONG needed);
NTSTATUS NTAPI RtlGetOwnerSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, PSID* owner,
                                             PBOOLEAN defaulted);
NTSTATUS NTAPI NtSetInformationFile(HANDLE file, PIO_STATUS_BLOCK status, PVOID information,
                                    ULONG length, FILE_INFORMATION_CLASS kind);
ULONG NTAPI RtlNtStatusToDosError(NTSTATUS status);
}

namespace {

// Longest name that Windows' file systems take, in UTF-16 units; a hidden name keeps
// within as many bytes of UTF-8, which Wine's Unix file systems count.
constexpr size_t kLongestName = 255;
// ERROR_NO_SUCH_DEVICE, which MinGW's headers lack: what Wine gives for a device of its
// host that it cannot open as a file.
constexpr DWORD kNoSuchDevice = 433;

HANDLE AsHandle(intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

bool MarkForDeletion(HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

// The hold of both builds: an exclusive lock on the file's first byte, which fails at
// once where another process holds it.
bool HoldFirstByte(HANDLE file) {
  OVERLAPPED at{};
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// Where the name in a full path starts: after its last separator.
size_t NameStart(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? 0 : separator + 1;
}

// A path that the system writes into a buffer: `ask(buffer, size)` returns its length,
// or the size it needs when the buffer is too small, or 0 when it cannot give one.
template <class Ask>
std::wstring PathFromTheSystem(Ask ask) {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = ask(path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return std::wstring(path.data(), length);
    path.resize(length + 1);
  }
}

// The full path of `path`, or empty when the system cannot give one.
std::wstring FullPath(const std::wstring& path) {
  return PathFromTheSystem([&](wchar_t* buffer, DWORD size) {
    return GetFullPathNameW(path.c_str(), size, buffer, nullptr);
  });
}

// The file a handle reached, links followed, as a full path.
std::wstring FinalPath(HANDLE file) {
  return PathFromTheSystem([&](wchar_t* buffer, DWORD size) {
    return GetFinalPathNameByHandleW(file, buffer, size, 0);
  });
}

// The system's own name for a full path ("\??\C:\x", "\??\UNC\server\x"), as the
// calls by handle take it.
std::wstring NtPath(const std::wstring& full) {
  if (full.rfind(L"\\\\?\\", 0) == 0) return L"\\??\\" + full.substr(4);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Whether `path` names the file that `file` holds, asked without touching its holds.
bool NamesTheFile(const std::wstring& path, HANDLE file) {
  const KernelHandle named(
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION ofName{};
  BY_HANDLE_FILE_INFORMATION ofFile{};
  return named.Get() != nullptr && GetFileInformationByHandle(named.Get(), &ofName) &&
         GetFileInformationByHandle(file, &ofFile) && SameFile(ofName, ofFile);
}

// A file on a disk, not a device: the system tells its identity. Under Wine every
// device of the host, a block device too, has none; a character device of the memory
// (/dev/zero, /dev/full) even reports the null device's kind.
bool IsFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info);
}

// Under Wine a file of another user of the host is owned by Anonymous Logon (S-1-5-7),
// the one account Wine gives every Unix user but its own; a rename then gives the
// target to the user who repairs. Windows gives that account no file.
bool OwnedByAnotherUser(HANDLE file) {
  ULONG needed = 0;
  std::vector<unsigned char> descriptor(256);
  NTSTATUS status = NtQuerySecurityObject(file, OWNER_SECURITY_INFORMATION, descriptor.data(),
                                          static_cast<ULONG>(descriptor.size()), &needed);
  if (!NT_SUCCESS(status) && needed > descriptor.size()) {
    descriptor.resize(needed);
    status = NtQuerySecurityObject(file, OWNER_SECURITY_INFORMATION, descriptor.data(),
                                   static_cast<ULONG>(descriptor.size()), &needed);
  }
  PSID owner = nullptr;
  BOOLEAN defaulted = FALSE;
  if (!NT_SUCCESS(status) ||
      !NT_SUCCESS(RtlGetOwnerSecurityDescriptor(descriptor.data(), &owner, &defaulted)) ||
      owner == nullptr)
    return false;
  static constexpr unsigned char kAnonymousLogon[] = {1, 1, 0, 0, 0, 0, 0, 5, 7, 0, 0, 0};
  return std::memcmp(owner, kAnonymousLogon, sizeof kAnonymousLogon) == 0;
}

// Whether the path's last name has a stream part ("NAME:stream", "NAME::$DATA"): on
// Windows an alternate data stream of NAME, not a file of its own (Wine makes a file of
// that literal name). A drive's colon ("C:movie.sfd") is no stream part.
bool NamesAStream(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  size_t nameStart = separator == std::wstring::npos ? 0 : separator + 1;
  if (separator == std::wstring::npos && path.size() >= 2 && path[1] == L':') nameStart = 2;
  return path.find(L':', nameStart) != std::wstring::npos;
}

// The null device by its own name, written in place as every program may.
HANDLE OpenNullDevice(const std::string& path, const std::wstring& wide) {
  const HANDLE device = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) throw EFCreateError(path, static_cast<int>(GetLastError()));
  return device;
}

// Holds the old target unshared, if there is one, and learns which file it is: a
// target that someone holds is refused now, as a create over it would be, not after
// the copy. Throws what makes the replace impossible.
void HoldOldTarget(const std::string& path, const std::wstring& wide, TargetFile::Place& place) {
  KernelHandle old(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (old.Get() == nullptr) {
    const DWORD error = GetLastError();
    // Under Wine, a device of the host that cannot be opened so (Z:\dev\tty).
    if (error == kNoSuchDevice) throw EFCreateError(path, ReasonDevice);
    if (error != ERROR_FILE_NOT_FOUND) throw EFCreateError(path, static_cast<int>(error));
    // Nothing there, or a link that leads to nothing: a create would make the file it
    // leads to, somewhere else. (Wine hides such a link of its host from every call
    // but a create; the replace's link refuses it there.)
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
      throw EFCreateError(path, ERROR_FILE_NOT_FOUND);
    return;
  }
  // A device by a path of its own (under Wine, any device of the host): only the null
  // device by its own name is written in place.
  if (!IsFile(old.Get())) throw EFCreateError(path, ReasonDevice);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(old.Get(), &info))
    throw EFCreateError(path, static_cast<int>(GetLastError()));
  // What CREATE_ALWAYS with FILE_ATTRIBUTE_NORMAL refuses on Windows, refused here
  // too, since Wine lets it through.
  if ((info.dwFileAttributes &
       (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0)
    throw EFCreateError(path, ERROR_ACCESS_DENIED);
  if (OwnedByAnotherUser(old.Get())) throw EFCreateError(path, ReasonOwnedByAnother);
  place.existed = true;
  place.volume = info.dwVolumeSerialNumber;
  place.indexHigh = info.nFileIndexHigh;
  place.indexLow = info.nFileIndexLow;
  place.target = FinalPath(old.Get());
  place.old = std::move(old);
}

// Removes a new file of ours that an earlier process left (a crash of the system in
// the instant of a replace, a native sfdfix on a file system without O_TMPFILE), unless
// somebody holds it: a process of either build at work, by its first byte. Removed
// at the close, while the hold taken here is still on.
void RemoveUnlessHeld(const std::wstring& path) {
  const KernelHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
  if (file.Get() == nullptr || !IsFile(file.Get()) || !HoldFirstByte(file.Get())) return;
  MarkForDeletion(file.Get(), true);
}

// The names in a folder, for the leftovers' listing.
std::vector<std::string> NamesIn(const std::wstring& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      names.push_back(Narrow(found.cFileName));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// The leftovers beside a target: from the batch's one listing of the folder where
// there is one, else those the folder finds by their names' start.
void RemoveLeftovers(const std::wstring& folder, const std::string& prefix,
                     FolderListings* listings) {
  if (listings != nullptr) {
    for (const std::string& name :
         listings->Take(Narrow(folder), prefix, [&] { return NamesIn(folder); }))
      RemoveUnlessHeld(folder + Widen(name));
    return;
  }
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder + Widen(prefix) + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        IsHiddenNameFor(Narrow(found.cFileName), prefix))
      RemoveUnlessHeld(folder + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// Makes the new file under a hidden name beside the target, marked for deletion and
// held by its first byte from the instant it exists. Returns it, or throws.
HANDLE MakeNewFile(const std::string& path, const std::string& name, TargetFile::Place& place) {
  for (int tries = 0;; ++tries) {
    std::wstring hidden = place.folder + Widen(HiddenNameFor(name, kLongestName, UniqueLetters()));
    KernelHandle made(CreateFileW(hidden.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (made.Get() == nullptr) {
      const DWORD error = GetLastError();
      if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || tries == 100)
        throw EFCreateError(
            path, error == ERROR_ACCESS_DENIED ? ReasonFolderNotWritable : static_cast<int>(error));
      continue;
    }
    if (!MarkForDeletion(made.Get(), true)) {
      const DWORD error = GetLastError();
      made.Reset();
      DeleteFileW(hidden.c_str());
      throw EFCreateError(path, static_cast<int>(error));
    }
    // A native process's clean-up may have taken the name in the instant before the
    // hold: the file is then gone from it, and another name is tried.
    if (!HoldFirstByte(made.Get()) || !NamesTheFile(hidden, made.Get())) {
      if (tries == 100) throw EFCreateError(path, ReasonInUse);
      continue;
    }
    place.hidden = std::move(hidden);
    return made.Release();
  }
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

TargetFile::TargetFile(const std::string& path, FolderListings* listings) {
  const std::wstring wide = Widen(path);
  switch (DeviceNameOf(wide)) {
    case DeviceName::None:
      break;
    case DeviceName::Null:
      file_ = FileHandle(reinterpret_cast<intptr_t>(OpenNullDevice(path, wide)));
      return;
    case DeviceName::Other:
      throw EFCreateError(path, ReasonDeviceName);
  }
  if (NamesAStream(wide)) throw EFCreateError(path, ReasonStreamName);

  std::unique_ptr<Place, PlaceDeleter> place(std::make_unique<Place>().release());
  HoldOldTarget(path, wide, *place);
  if (place->target.empty()) place->target = FullPath(wide);
  const size_t nameStart = NameStart(place->target);
  if (place->target.empty() || nameStart == place->target.size())
    throw EFCreateError(path, ERROR_PATH_NOT_FOUND);
  if (place->target.size() - nameStart > kLongestName)
    throw EFCreateError(path, ERROR_FILENAME_EXCED_RANGE);
  place->folder = place->target.substr(0, nameStart);
  const std::string name = Narrow(place->target.substr(nameStart));

  RemoveLeftovers(place->folder, HiddenPrefixFor(name, kLongestName), listings);
  file_ = FileHandle(reinterpret_cast<intptr_t>(MakeNewFile(path, name, *place)));
  place_ = std::move(place);
}

void TargetFile::Check(const std::string& path) {
  const std::wstring wide = Widen(path);
  switch (DeviceNameOf(wide)) {
    case DeviceName::None:
      break;
    case DeviceName::Null:
      return;
    case DeviceName::Other:
      throw EFCreateError(path, ReasonDeviceName);
  }
  Place place;
  HoldOldTarget(path, wide, place);
  if (place.target.empty()) place.target = FullPath(wide);
  const size_t nameStart = NameStart(place.target);
  if (place.target.empty() || nameStart == place.target.size())
    throw EFCreateError(path, ERROR_PATH_NOT_FOUND);
  if (place.target.size() - nameStart > kLongestName)
    throw EFCreateError(path, ERROR_FILENAME_EXCED_RANGE);
  // The new file would be made in the folder: one that is not there refuses it.
  const DWORD folder = GetFileAttributesW(place.target.substr(0, nameStart).c_str());
  if (folder == INVALID_FILE_ATTRIBUTES || (folder & FILE_ATTRIBUTE_DIRECTORY) == 0)
    throw EFCreateError(path, ERROR_PATH_NOT_FOUND);
}

bool TargetFile::ReplacesAFile() const noexcept {
  return place_ && place_->existed;
}

void TargetFile::PlaceDeleter::operator()(Place* place) const noexcept {
  std::default_delete<Place>()(place);
}

void TargetFile::DiscardNew() noexcept {
  // Still marked for deletion: closing removes it.
}

int TargetFile::CarryOver() noexcept {
  // The replaced file takes the folder's inherited permissions.
  return 0;
}

int64_t TargetFile::FreeSpace() const noexcept {
  ULARGE_INTEGER available{};
  if (!place_ || !GetDiskFreeSpaceExW(place_->folder.c_str(), &available, nullptr, nullptr))
    return -1;
  return static_cast<int64_t>(available.QuadPart);
}

int TargetFile::FlushNew() noexcept {
  // Under Wine, an fsync of the host's file.
  return FlushFileBuffers(AsHandle(file_.native_)) ? 0 : static_cast<int>(GetLastError());
}

std::string TargetFile::FolderKey() const {
  // Every target of a batch is named the same way, so one folder has one full path; two
  // spellings of one folder only cost a sync more.
  return place_ ? Narrow(place_->folder) : std::string();
}

int TargetFile::FlushPlace() noexcept {
  // The folder's new entry, where the system flushes a folder: under Wine an fsync of
  // the host's folder, as a native replace syncs it. Windows' own file systems keep
  // their names in a journal of their own, and may refuse a folder's flush or its open
  // for writing: such a refusal leaves the replace as it is. Any other error (under
  // Wine, the host's EIO, or EROFS of a file system that went read-only) means the new
  // name may not be on the disk.
  const KernelHandle folder(CreateFileW(
      place_->folder.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (folder.Get() == nullptr) {
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION ||
                   error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER
               ? 0
               : static_cast<int>(error);
  }
  if (FlushFileBuffers(folder.Get())) return 0;
  // A folder open for writing that cannot be flushed: under Wine, EROFS and EACCES of
  // the host's fsync come back as ERROR_ACCESS_DENIED, so that is a failure too.
  const DWORD error = GetLastError();
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
                 error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_HANDLE
             ? 0
             : static_cast<int>(error);
}

int TargetFile::PutInPlace() noexcept {
  if (!file_.IsOpen()) return ERROR_INVALID_HANDLE;
  Place& place = *place_;
  const HANDLE made = AsHandle(file_.native_);
  // The file at the target's name must still be the one held since the start.
  if (place.existed && !NamesTheFile(place.target, place.old.Get())) return ReasonTargetMoved;
  if (!MarkForDeletion(made, false)) return static_cast<int>(GetLastError());

  DWORD error = 0;
  if (place.existed) {
    // A rename by handle fails over a file that any handle holds, ours included.
    place.old.Reset();
    error = RenameToTheName(made, place.target, true);
  } else {
    error = LinkAtTheName(made, place.target);
    if (error == 0) {
      // The hidden name goes at the close; the target's name stays. Left behind where
      // that fails, it is a leftover that nobody holds, for a later repair to remove.
      MarkForDeletion(made, true);
      return 0;
    }
    if (error == ERROR_NOT_SUPPORTED) error = RenameToTheName(made, place.target, false);
  }
  if (error != 0) {
    // Removed at its close after all; the old target was never touched.
    if (!MarkForDeletion(made, true)) {
      file_.Close();
      DeleteFileW(place.hidden.c_str());
    }
    return static_cast<int>(error);
  }
  return 0;
}
