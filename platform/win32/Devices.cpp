#include "platform/win32/Devices.h"

// After windows.h, which they need.
#include <winioctl.h>
#include <winternl.h>

#include <cwctype>
#include <string_view>

namespace {

// The kind of device behind a handle, as the system reports it (FILE_DEVICE_DISK,
// FILE_DEVICE_NULL, FILE_DEVICE_SERIAL_PORT...); 0 when it does not say. Answered by
// the driver from the handle alone, without any input or output on the device.
extern "C" NTSTATUS NTAPI NtQueryVolumeInformationFile(HANDLE file, PIO_STATUS_BLOCK status,
                                                       PVOID information, ULONG length,
                                                       FS_INFORMATION_CLASS kind);

DWORD DeviceType(HANDLE handle) {
  FILE_FS_DEVICE_INFORMATION device{};
  IO_STATUS_BLOCK status{};
  if (!NT_SUCCESS(NtQueryVolumeInformationFile(handle, &status, &device, sizeof device,
                                               FileFsDeviceInformation)))
    return 0;
  return device.DeviceType;
}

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

bool IsNullDevice(HANDLE handle) {
  return DeviceType(handle) == FILE_DEVICE_NULL;
}

// A pipe makes a read wait for a writer, or a write for a reader, for ever. So can a
// character device: a console waits for its keyboard, a serial port (AUX, COM1) for its
// line, and bytes written to a port or a printer are no file. Only the null device is
// kept, as /dev/null is; it is told by the type the system reports.
bool WouldWaitForEver(HANDLE handle) {
  switch (GetFileType(handle)) {
    case FILE_TYPE_PIPE:
      return true;
    case FILE_TYPE_CHAR:
      return !IsNullDevice(handle);
    default:
      return false;
  }
}
