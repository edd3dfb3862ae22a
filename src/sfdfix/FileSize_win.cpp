#include <windows.h>

#include "platform/system/Handles_win.h"
#include "platform/system/Utf_win.h"
#include "src/sfdfix/FileSize.h"

std::optional<int64_t> FileSizeOf(const std::string& path) {
  // No access asked for, only the file's attributes: such an open meets no share mode,
  // so it neither fails on a file that a job holds nor keeps that job from opening it.
  const KernelHandle file(CreateFileW(Widen(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  LARGE_INTEGER size{};
  if (file.Get() == nullptr || !GetFileSizeEx(file.Get(), &size)) return std::nullopt;
  return static_cast<int64_t>(size.QuadPart);
}
