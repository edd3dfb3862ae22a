// What the pieces of TargetFile's Windows half share, and no other file: the target's
// place (TargetPlace), and the steps that one piece takes for another. The pieces:
// TargetFile_win.cpp (the constructor's order, the folder's flush), TargetPlace_win (the
// old target held and its folder found), TargetChecks_win (the null device, stream
// names, another user's file), Leftovers_win (the sweep of new files that earlier
// processes left), NewFile_win (the new file made, held and marked for deletion),
// NewName_win (the ways it takes its name) and CarriedAttributes_win (none: the folder's
// inherited permissions).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/system/Handles_win.h"

struct TargetPlace {
  KernelHandle old;            // the old target, held unshared until just before the rename
  std::wstring target;         // the full path of the file replaced
  std::wstring folder;         // the full path of its folder, with its last separator
  std::string folderIdentity;  // that folder's, however it is spelled (FolderIdentityOf)
  std::wstring hidden;         // the new file's full path until its replace
  bool replacesOld = false;    // an old target is there, held, for the new file to replace
};

// The steps and helpers that the pieces of the half give one another.
namespace target {

// Longest name that Windows' file systems take, in UTF-16 units; a hidden name keeps
// within as many bytes of UTF-8, which Wine's Unix file systems count.
constexpr size_t kLongestName = 255;

inline HANDLE AsHandle(intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

// Where the name in a full path starts: after its last separator (TargetPlace_win.cpp).
size_t NameStart(const std::wstring& path);
// The full path of `path`, or empty when the system cannot give one.
std::wstring FullPath(const std::wstring& path);
// Whether `path` names the file that `file` holds, asked without touching its holds.
bool NamesTheFile(const std::wstring& path, HANDLE file);
// The identity of the folder `folder`, the same for every spelling of it (case, short
// names, "\\?\", a junction): its volume and file ID. Its path where the folder cannot
// be opened.
std::string FolderIdentityOf(const std::wstring& folder);
// Holds the old target unshared, if there is one, and learns which file it is. Throws
// what makes the replace impossible.
void HoldOldTarget(const std::string& path, const std::wstring& wide, TargetPlace& place);

// Whether the path's last name has a stream part (TargetChecks_win.cpp).
bool NamesAStream(const std::wstring& path);
// The null device by its own name, written in place as every program may.
HANDLE OpenNullDevice(const std::string& path, const std::wstring& wide);
// Whether the file is owned by another user of Wine's host.
bool OwnedByAnotherUser(HANDLE file);

// Marks the file for deletion at its close, or clears the mark (NewFile_win.cpp).
bool MarkForDeletion(HANDLE file, bool deleted);
// The hold of both builds: an exclusive lock on the file's first byte.
bool HoldFirstByte(HANDLE file);
// Makes the new file under a hidden name beside the target, marked for deletion and
// held by its first byte from the instant it exists. Returns it, or throws.
HANDLE MakeNewFile(const std::string& path, const std::string& name, TargetPlace& place);

}  // namespace target
