#include <windows.h>
// After windows.h, which they need.
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/FileHandle.h"
#include "platform/win32/Utf.h"

namespace {

HANDLE AsHandle(intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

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

// A pipe makes a read wait for a writer, or a write for a reader, for ever. So can a
// character device: a console waits for its keyboard, a serial port (AUX, COM1, and
// "com1.sfd" in any folder, as Windows before 11 reads such names) for its line, and
// bytes written to a port or a printer are no file. Only the null device is kept, as
// /dev/null is; it is told by the type the system reports, never by its name.
bool WouldWaitForEver(HANDLE handle) {
  switch (GetFileType(handle)) {
    case FILE_TYPE_PIPE:
      return true;
    case FILE_TYPE_CHAR:
      return DeviceType(handle) != FILE_DEVICE_NULL;
    default:
      return false;
  }
}

}  // namespace

FileHandle FileHandle::Open(const std::string& path, Mode mode) {
  const std::wstring widePath = Widen(path);
  // Share mode 0: nobody else opens the file while we hold it, and CREATE_ALWAYS
  // over a held file fails before it empties anything.
  HANDLE handle = mode == Mode::ReadExclusive
                      ? CreateFileW(widePath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr)
                      : CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // GetLastError() of the failed open; a file that would wait for ever is not supported.
  const DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_NOT_SUPPORTED;
  FileHandle file(reinterpret_cast<intptr_t>(handle));
  if (handle == INVALID_HANDLE_VALUE || WouldWaitForEver(handle)) {
    if (mode == Mode::ReadExclusive) throw EFOpenError(path, static_cast<int>(error));
    throw EFCreateError(path, static_cast<int>(error));
  }
  return file;
}

const int FileHandle::kDiskFull = ERROR_DISK_FULL;

void FileHandle::CloseNative(intptr_t native) noexcept {
  CloseHandle(AsHandle(native));
}

// At most 1 GiB a call: the count is a DWORD.
int64_t FileHandle::ReadOnce(intptr_t native, void* buffer, int64_t count, int& error) noexcept {
  DWORD got = 0;
  // Without the cap, a count of 4 GiB would become 0 in the cast and look like the end of the
  // file.
  if (!ReadFile(AsHandle(native), buffer, static_cast<DWORD>(std::min<int64_t>(count, 1 << 30)),
                &got, nullptr)) {
    error = static_cast<int>(GetLastError());
    return -1;
  }
  return got;
}

// May write less than `count`, so 3 GiB needs at least three calls; `error` is set only when -1 is
// returned.
int64_t FileHandle::WriteOnce(intptr_t native, const void* buffer, int64_t count,
                              int& error) noexcept {
  DWORD put = 0;
  if (!WriteFile(AsHandle(native), buffer, static_cast<DWORD>(std::min<int64_t>(count, 1 << 30)),
                 &put, nullptr)) {
    error = static_cast<int>(GetLastError());
    return -1;
  }
  return put;
}

bool FileHandle::Seek(int64_t position) noexcept {
  LARGE_INTEGER distance;
  distance.QuadPart = position;
  return SetFilePointerEx(AsHandle(native_), distance, nullptr, FILE_BEGIN) != 0;
}

int64_t FileHandle::Size() const noexcept {
  LARGE_INTEGER size;
  // -1 keeps a failure apart from an empty file's 0.
  if (!GetFileSizeEx(AsHandle(native_), &size)) return -1;
  return size.QuadPart;
}
