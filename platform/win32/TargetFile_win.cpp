// The target on Windows. The new file is made with CREATE_NEW, share mode 0, and marked
// for deletion at once, so the system removes it however the process ends; the mark is
// cleared only at the replace, which renames that very handle over the target.
#include <windows.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/TargetFile.h"
#include "platform/win32/Devices.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"

struct TargetFile::Place {
  KernelHandle old;     // the old target, held unshared until just before the rename
  std::wstring target;  // the full path of the file replaced
  std::wstring hidden;  // the new file's full path until its replace
  DWORD volume = 0;     // the old target's identity
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  bool existed = false;
  bool replaced = false;
};

namespace {

// Longest name that Windows' file systems take, in UTF-16 units; a hidden name keeps
// within as many bytes of UTF-8, which Wine's Unix file systems count.
constexpr size_t kLongestName = 255;

HANDLE AsHandle(intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

bool MarkForDeletion(HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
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

// Removes the new files of ours that an earlier process left beside this target (a
// crash of the system in the instant of a replace, or an older sfdfix). DeleteFileW
// fails on one that somebody holds, another job's at work: it stays.
void RemoveLeftovers(const std::wstring& folder, const std::string& prefix) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder + Widen(prefix) + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        IsHiddenNameFor(Narrow(found.cFileName), prefix))
      DeleteFileW((folder + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

TargetFile::TargetFile(const std::string& path, FolderListings* listings) {
  static_cast<void>(listings);  // each target's folder is searched by its prefix
  const std::wstring wide = Widen(path);
  switch (DeviceNameOf(wide)) {
    case DeviceName::None:
      break;
    case DeviceName::Null: {
      // The null device by its own name: written in place, as every program may.
      const HANDLE device = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (device == INVALID_HANDLE_VALUE)
        throw EFCreateError(path, static_cast<int>(GetLastError()));
      file_ = FileHandle(reinterpret_cast<intptr_t>(device));
      return;
    }
    case DeviceName::Other:
      throw EFCreateError(path, ReasonDeviceName);
  }

  // Held unshared from here on: a target that someone holds is refused now, as a create
  // over it would be, not after the copy.
  KernelHandle old(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  const DWORD openError = old.Get() == nullptr ? GetLastError() : ERROR_SUCCESS;
  std::unique_ptr<Place, PlaceDeleter> place(std::make_unique<Place>().release());
  if (old.Get() != nullptr) {
    if (GetFileType(old.Get()) != FILE_TYPE_DISK) {
      // A device by a path of its own (under Wine, a Unix device such as /dev/full): the
      // null device's kind is written in place; the others would wait or are no file.
      if (!IsNullDevice(old.Get())) throw EFCreateError(path, ERROR_NOT_SUPPORTED);
      file_ = FileHandle(reinterpret_cast<intptr_t>(old.Release()));
      return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(old.Get(), &info))
      throw EFCreateError(path, static_cast<int>(GetLastError()));
    // What CREATE_ALWAYS with FILE_ATTRIBUTE_NORMAL refuses on Windows, refused here
    // too, since Wine lets it through.
    if ((info.dwFileAttributes &
         (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0)
      throw EFCreateError(path, ERROR_ACCESS_DENIED);
    place->existed = true;
    place->volume = info.dwVolumeSerialNumber;
    place->indexHigh = info.nFileIndexHigh;
    place->indexLow = info.nFileIndexLow;
    place->target = FinalPath(old.Get());
  } else if (openError == ERROR_FILE_NOT_FOUND) {
    // Nothing there, or a link that leads to nothing: a create would make the file it
    // leads to, somewhere else.
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
      throw EFCreateError(path, ERROR_FILE_NOT_FOUND);
  } else {
    throw EFCreateError(path, static_cast<int>(openError));
  }
  if (place->target.empty()) place->target = FullPath(wide);
  const size_t nameStart = NameStart(place->target);
  if (place->target.empty() || nameStart == place->target.size())
    throw EFCreateError(path, ERROR_PATH_NOT_FOUND);
  const std::wstring folder = place->target.substr(0, nameStart);
  const std::string name = Narrow(place->target.substr(nameStart));
  if (place->target.size() - nameStart > kLongestName)
    throw EFCreateError(path, ERROR_FILENAME_EXCED_RANGE);

  RemoveLeftovers(folder, HiddenPrefixFor(name, kLongestName));
  for (int tries = 0;; ++tries) {
    std::wstring hidden = folder + Widen(HiddenNameFor(name, kLongestName, UniqueLetters()));
    KernelHandle made(CreateFileW(hidden.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (made.Get() != nullptr) {
      if (!MarkForDeletion(made.Get(), true)) {
        const DWORD error = GetLastError();
        made.Reset();
        DeleteFileW(hidden.c_str());
        throw EFCreateError(path, static_cast<int>(error));
      }
      place->hidden = std::move(hidden);
      file_ = FileHandle(reinterpret_cast<intptr_t>(made.Release()));
      break;
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || tries == 100)
      throw EFCreateError(
          path, error == ERROR_ACCESS_DENIED ? ReasonFolderNotWritable : static_cast<int>(error));
  }
  place->old = std::move(old);
  place_ = std::move(place);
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

int TargetFile::FlushNew() noexcept {
  return FlushFileBuffers(AsHandle(file_.native_)) ? 0 : static_cast<int>(GetLastError());
}

int TargetFile::FlushPlace() noexcept {
  return 0;
}

int TargetFile::PutInPlace() noexcept {
  if (!file_.IsOpen()) return ERROR_INVALID_HANDLE;
  if (!place_ || place_->replaced) return 0;
  Place& place = *place_;
  const HANDLE made = AsHandle(file_.native_);
  if (place.existed) {
    // The file at the target's name must still be the one held since the start.
    const KernelHandle named(
        CreateFileW(place.target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (named.Get() == nullptr || !GetFileInformationByHandle(named.Get(), &info) ||
        info.dwVolumeSerialNumber != place.volume || info.nFileIndexHigh != place.indexHigh ||
        info.nFileIndexLow != place.indexLow)
      return ReasonTargetMoved;
  }
  if (!MarkForDeletion(made, false)) return static_cast<int>(GetLastError());
  // A rename by handle fails over a file that any handle holds, ours included.
  place.old.Reset();

  const size_t nameBytes = place.target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = place.existed ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename->FileName, place.target.data(), nameBytes);
  if (!SetFileInformationByHandle(made, FileRenameInfo, rename,
                                  static_cast<DWORD>(buffer.size()))) {
    const DWORD error = GetLastError();
    // Removed at its close after all; the old target was never touched.
    if (!MarkForDeletion(made, true)) {
      file_.Close();
      DeleteFileW(place.hidden.c_str());
    }
    return static_cast<int>(error);
  }
  place.replaced = true;
  return 0;
}
