#include <windows.h>

#include <algorithm>

#include "platform/errors/Exceptions.h"
#include "platform/files/Devices_win.h"
#include "platform/files/FileHandle.h"
#include "platform/system/Utf_win.h"

namespace {

HANDLE AsHandle(intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

}  // namespace

FileHandle FileHandle::OpenInput(const std::string& path) {
  const std::wstring widePath = Widen(path);
  const DeviceName device = DeviceNameOf(widePath);
  if (device == DeviceName::Other) throw EFOpenError(path, ReasonDeviceName);
  // Share mode 0: nobody else opens the file while we hold it.
  HANDLE handle = CreateFileW(widePath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw EFOpenError(path, static_cast<int>(GetLastError()));
  FileHandle file(reinterpret_cast<intptr_t>(handle));
  // The null device by its own name reads as empty. A pipe would keep a read waiting
  // for a writer; any other device (a console, a serial port, and under Wine every
  // device of the host, /dev/zero too) is no file.
  if (device != DeviceName::Null && !IsFile(handle))
    throw EFOpenError(path, GetFileType(handle) == FILE_TYPE_PIPE
                                ? static_cast<int>(ERROR_NOT_SUPPORTED)
                                : ReasonDevice);
  return file;
}

FileHandle::State FileHandle::CurrentState() const noexcept {
  State state;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(AsHandle(native_), &info)) return state;
  state.volume = info.dwVolumeSerialNumber;
  state.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  state.size = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  state.changed = static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                       info.ftLastWriteTime.dwLowDateTime);
  // The change time, which only FileBasicInfo gives (under Wine, the host's ctime).
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(AsHandle(native_), FileBasicInfo, &basic, sizeof basic))
    state.metadataChanged = basic.ChangeTime.QuadPart;
  return state;
}

const int FileHandle::kDiskFull = ERROR_DISK_FULL;

void FileHandle::CloseNative(intptr_t native) noexcept {
  CloseHandle(AsHandle(native));
}

// At most 1 GiB a call: the count is a DWORD.
int64_t FileHandle::ReadOnce(intptr_t native, void* buffer, int64_t count, int& error) noexcept {
  DWORD got = 0;
  if (!ReadFile(AsHandle(native), buffer, static_cast<DWORD>(std::min<int64_t>(count, 1 << 30)),
                &got, nullptr)) {
    error = static_cast<int>(GetLastError());
    return -1;
  }
  return got;
}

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
  if (!GetFileSizeEx(AsHandle(native_), &size)) return -1;
  return size.QuadPart;
}
