// The target's place on Windows: the old target held unshared from the start, and the
// full paths of the target and its folder.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/errors/Exceptions.h"
#include "platform/files/Devices_win.h"
#include "platform/files/TargetPlace_win.h"
#include "platform/system/Utf_win.h"

namespace target {

namespace {

// ERROR_NO_SUCH_DEVICE, which MinGW's headers lack: what Wine gives for a device of its
// host that it cannot open as a file.
constexpr DWORD kNoSuchDevice = 433;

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

// The file a handle reached, links followed, as a full path.
std::wstring FinalPath(HANDLE file) {
  return PathFromTheSystem([&](wchar_t* buffer, DWORD size) {
    return GetFinalPathNameByHandleW(file, buffer, size, 0);
  });
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// FILE_ID_INFO and its class, which the headers for Windows 7 lack: a file's 128-bit
// identity, which Windows 8 and later give (ReFS's IDs need all of it).
struct FileIdInformation {
  ULONGLONG volume;
  unsigned char id[16];
};
constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);

// The bytes as hexadecimal digits, the last byte first.
std::string Hex(const unsigned char* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = count; i-- > 0;) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

}  // namespace

// Where the name in a full path starts: after its last separator.
size_t NameStart(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? 0 : separator + 1;
}

// The full path of `path`, or empty when the system cannot give one.
std::wstring FullPath(const std::wstring& path) {
  return PathFromTheSystem([&](wchar_t* buffer, DWORD size) {
    return GetFullPathNameW(path.c_str(), size, buffer, nullptr);
  });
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

// Holds the old target unshared, if there is one, and learns which file it is: a
// target that someone holds is refused now, as a create over it would be, not after
// the copy. Throws what makes the replace impossible.
void HoldOldTarget(const std::string& path, const std::wstring& wide, TargetPlace& place) {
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
  place.replacesOld = true;
  place.target = FinalPath(old.Get());
  place.old = std::move(old);
}

std::string FolderIdentityOf(const std::wstring& folder) {
  // Opened for its attributes alone, as a folder opens: FILE_FLAG_BACKUP_SEMANTICS.
  const KernelHandle opened(CreateFileW(
      folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (opened.Get() != nullptr) {
    FileIdInformation id{};
    if (GetFileInformationByHandleEx(opened.Get(), kFileIdInfo, &id, sizeof id))
      return "id " + std::to_string(id.volume) + ":" + Hex(id.id, sizeof id.id);
    // Windows 7: the volume's serial number and a 64-bit index.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(opened.Get(), &info))
      return "index " + std::to_string(info.dwVolumeSerialNumber) + ":" +
             std::to_string(info.nFileIndexHigh) + ":" + std::to_string(info.nFileIndexLow);
  }
  // One folder may then be listed and synced once for each spelling: a cost, never a
  // folder taken for another.
  return "path " + Narrow(folder);
}

}  // namespace target
