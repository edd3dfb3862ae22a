// The sweep of leftovers on Windows: the new files of ours that an earlier process left
// beside a target, removed unless somebody holds them.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/errors/Exceptions.h"
#include "platform/files/Devices_win.h"
#include "platform/files/TargetPlace_win.h"
#include "platform/system/Utf_win.h"

namespace target {

namespace {

// Removes a new file of ours that an earlier process left (a crash of the system in
// the instant of a replace, a native sfdfix on a file system without O_TMPFILE), unless
// somebody holds it: a process of either build at work, by its first byte. Removed
// at the close, while the hold taken here is still on.
void RemoveUnlessHeld(const std::wstring& path) {
  const KernelHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
  if (file.Get() == nullptr || !IsFile(file.Get()) || !HoldFirstByte(file.Get())) return;
  MarkForDeletion(file.Get(), true);
}

// The names in a folder, for the leftovers' listing.
std::vector<std::string> NamesIn(const std::wstring& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      names.push_back(Narrow(found.cFileName));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

}  // namespace

// The leftovers beside a target: from the batch's one listing of the folder where
// there is one, else those the folder finds by their names' start.
void RemoveLeftovers(const std::wstring& folder, const std::string& prefix,
                     FolderListings* listings) {
  if (listings != nullptr) {
    for (const std::string& name :
         listings->Take(Narrow(folder), prefix, [&] { return NamesIn(folder); }))
      RemoveUnlessHeld(folder + Widen(name));
    return;
  }
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder + Widen(prefix) + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        IsHiddenNameFor(Narrow(found.cFileName), prefix))
      RemoveUnlessHeld(folder + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace target
