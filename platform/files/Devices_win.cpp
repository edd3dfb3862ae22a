#include "platform/files/Devices_win.h"

#include <cwctype>
#include <string_view>

namespace {

bool EqualsIgnoringCase(std::wstring_view text, std::wstring_view ascii) {
  if (text.size() != ascii.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (std::towupper(text[i]) != ascii[i]) return false;
  return true;
}

}  // namespace

DeviceName DeviceNameOf(const std::wstring& path) {
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  if (length <= 4 || length >= MAX_PATH || std::wstring_view(full, 4) != L"\\\\.\\")
    return DeviceName::None;
  // The null device is kept only where it is named as itself: "nul.sfd" reaches it
  // too, but whoever typed that meant a file, which would silently not be written.
  const size_t nameStart = path.find_last_of(L"\\/:");
  const std::wstring_view name =
      std::wstring_view(path).substr(nameStart == std::wstring::npos ? 0 : nameStart + 1);
  return EqualsIgnoringCase(std::wstring_view(full, length), L"\\\\.\\NUL") &&
                 EqualsIgnoringCase(name, L"NUL")
             ? DeviceName::Null
             : DeviceName::Other;
}

bool IsFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info);
}
