// The sweep's steps on Windows (Leftovers.h): the folder by its volume and file ID, its
// names found by the system's search, and a leftover removed only when nobody holds it.
#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/files/Devices_win.h"
#include "platform/files/HiddenNames.h"
#include "platform/files/Leftovers.h"
#include "platform/files/TargetPlace_win.h"
#include "platform/system/Utf_win.h"

namespace target {

namespace {

// A search of a folder's names, ended with its owner.
struct SearchCloser {
  void operator()(HANDLE search) const noexcept { FindClose(search); }
};
using Search = std::unique_ptr<std::remove_pointer_t<HANDLE>, SearchCloser>;

// The search for `pattern`, at its first name; null when nothing matches.
Search FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& found) {
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  return Search(search == INVALID_HANDLE_VALUE ? nullptr : search);
}

}  // namespace

std::string FolderIdentity(const TargetPlace& place) {
  return place.folderIdentity;
}

std::vector<std::string> HiddenNamesIn(const TargetPlace& place, const std::string& start) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const Search search = FindFirst(place.folder + Widen(start) + L"*", found);
  if (!search) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    std::string name = Narrow(found.cFileName);
    if (IsHiddenName(name)) names.push_back(std::move(name));
  } while (FindNextFileW(search.get(), &found));
  return names;
}

// Removed at the close, while the hold taken here is still on: a process of either
// build at work holds its new file by the first byte.
void RemoveUnlessHeld(const TargetPlace& place, const std::string& name) {
  const std::wstring path = place.folder + Widen(name);
  const KernelHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
  if (file.Get() == nullptr || !IsFile(file.Get()) || !HoldFirstByte(file.Get())) return;
  MarkForDeletion(file.Get(), true);
}

}  // namespace target
