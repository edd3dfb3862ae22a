// The new file on Windows: made with CREATE_NEW, share mode 0, and marked for deletion
// at once, so the system removes it however the process ends; held by a lock on its
// first byte, the hold that both builds agree on: under Wine, LockFileEx is a POSIX
// record lock on the host's file, which a native sfdfix tests before it removes a
// leftover, and its own lock makes ours fail.
#include <windows.h>

#include <string>

#include "platform/errors/Exceptions.h"
#include "platform/files/HiddenNames.h"
#include "platform/files/TargetFile.h"
#include "platform/files/TargetPlace_win.h"
#include "platform/system/Utf_win.h"

namespace target {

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

// Makes the new file under a hidden name beside the target, marked for deletion and
// held by its first byte from the instant it exists. Returns it, or throws.
HANDLE MakeNewFile(const std::string& path, const std::string& name, TargetPlace& place) {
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

}  // namespace target

void TargetFile::DiscardNew() noexcept {
  // Still marked for deletion: closing removes it.
}

int TargetFile::FlushNew() noexcept {
  // Under Wine, an fsync of the host's file.
  return FlushFileBuffers(target::AsHandle(file_.native_)) ? 0 : static_cast<int>(GetLastError());
}
