// The target on Windows. The new file is made with CREATE_NEW, share mode 0, and marked
// for deletion at once, so the system removes it however the process ends; the mark is
// cleared only at the replace, which gives that very handle the target's name.
//
// The constructor's steps: meet a device name, hold the old target (or see that the
// name is free), find its folder, sweep our leftovers, make the new file. Replace's
// steps are in TargetFile.cpp; the pieces of this half that take each step are named in
// TargetPlace_win.h, which they share.
#include <windows.h>

#include <memory>
#include <string>

#include "platform/errors/Exceptions.h"
#include "platform/files/Devices_win.h"
#include "platform/files/HiddenNames.h"
#include "platform/files/Leftovers.h"
#include "platform/files/TargetFile.h"
#include "platform/files/TargetPlace_win.h"
#include "platform/system/Utf_win.h"

TargetFile::TargetFile(const std::string& path, FolderListings* listings) {
  const std::wstring wide = Widen(path);
  switch (DeviceNameOf(wide)) {
    case DeviceName::None:
      break;
    case DeviceName::Null:
      file_ = FileHandle(reinterpret_cast<intptr_t>(target::OpenNullDevice(path, wide)));
      return;
    case DeviceName::Other:
      throw EFCreateError(path, ReasonDeviceName);
  }
  if (target::NamesAStream(wide)) throw EFCreateError(path, ReasonStreamName);

  std::unique_ptr<TargetPlace, PlaceDeleter> place(std::make_unique<TargetPlace>().release());
  target::HoldOldTarget(path, wide, *place);
  if (place->target.empty()) place->target = target::FullPath(wide);
  const size_t nameStart = target::NameStart(place->target);
  if (place->target.empty() || nameStart == place->target.size())
    throw EFCreateError(path, ERROR_PATH_NOT_FOUND);
  if (place->target.size() - nameStart > target::kLongestName)
    throw EFCreateError(path, ERROR_FILENAME_EXCED_RANGE);
  place->folder = place->target.substr(0, nameStart);
  const std::string name = Narrow(place->target.substr(nameStart));

  place->folderIdentity = target::FolderIdentityOf(place->folder);

  target::SweepLeftovers(*place, HiddenPrefixFor(name, target::kLongestName), listings);
  file_ = FileHandle(reinterpret_cast<intptr_t>(target::MakeNewFile(path, name, *place)));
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
  TargetPlace place;
  target::HoldOldTarget(path, wide, place);
  if (place.target.empty()) place.target = target::FullPath(wide);
  const size_t nameStart = target::NameStart(place.target);
  if (place.target.empty() || nameStart == place.target.size())
    throw EFCreateError(path, ERROR_PATH_NOT_FOUND);
  if (place.target.size() - nameStart > target::kLongestName)
    throw EFCreateError(path, ERROR_FILENAME_EXCED_RANGE);
  // The new file would be made in the folder: one that is not there refuses it.
  const DWORD folder = GetFileAttributesW(place.target.substr(0, nameStart).c_str());
  if (folder == INVALID_FILE_ATTRIBUTES || (folder & FILE_ATTRIBUTE_DIRECTORY) == 0)
    throw EFCreateError(path, ERROR_PATH_NOT_FOUND);
}

bool TargetFile::ReplacesAFile() const noexcept {
  return place_ && place_->replacesOld;
}

void TargetFile::PlaceDeleter::operator()(TargetPlace* place) const noexcept {
  std::default_delete<TargetPlace>()(place);
}

int64_t TargetFile::FreeSpace() const noexcept {
  ULARGE_INTEGER available{};
  if (!place_ || !GetDiskFreeSpaceExW(place_->folder.c_str(), &available, nullptr, nullptr))
    return -1;
  return static_cast<int64_t>(available.QuadPart);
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
