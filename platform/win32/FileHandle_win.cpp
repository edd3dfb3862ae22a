#include <windows.h>
// After windows.h, which they need.
#include <winioctl.h>
#include <winternl.h>

#include "platform/Exceptions.h"
#include "platform/FileHandle.h"
#include "platform/win32/Utf.h"

#ifdef PALVORIN_FAULT_INJECTION
// Fault-injection test builds only: the test program defines this to fail a read the
// way a failing disk would. Returns true when it has answered the read itself, with
// the count in `result`.
bool InjectReadFault(intptr_t native, void* buffer, int64_t count, int64_t* result) noexcept;
#endif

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

void FileHandle::Close() noexcept {
  if (native_ != kInvalid) {
    CloseHandle(AsHandle(native_));
    native_ = kInvalid;
  }
}

int64_t FileHandle::Read(void* buffer, int64_t count) noexcept {
#ifdef PALVORIN_FAULT_INJECTION
  if (int64_t injected = 0; InjectReadFault(native_, buffer, count, &injected)) return injected;
#endif
  auto* bytes = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const DWORD ask = static_cast<DWORD>(count - done > 0x40000000 ? 0x40000000 : count - done);
    DWORD got = 0;
    if (!ReadFile(AsHandle(native_), bytes + done, ask, &got, nullptr)) {
      error_ = static_cast<int>(GetLastError());
      return done > 0 ? done : -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

int64_t FileHandle::Write(const void* buffer, int64_t count) noexcept {
  const auto* bytes = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const DWORD ask = static_cast<DWORD>(count - done > 0x40000000 ? 0x40000000 : count - done);
    DWORD put = 0;
    const BOOL written = WriteFile(AsHandle(native_), bytes + done, ask, &put, nullptr);
    if (!written || put == 0) {
      error_ = written ? ERROR_DISK_FULL : static_cast<int>(GetLastError());
      return done > 0 ? done : -1;
    }
    done += put;
  }
  return done;
}

bool FileHandle::Seek(int64_t position) noexcept {
  LARGE_INTEGER distance;
  distance.QuadPart = position;
  return SetFilePointerEx(AsHandle(native_), distance, nullptr, FILE_BEGIN) != 0;
}

int64_t FileHandle::Size() const noexcept {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(AsHandle(native_), &size)) return -1;
  return size.QuadPart;
}
