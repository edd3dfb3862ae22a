// What the pieces of TargetFile's POSIX half share, and no other file: the target's
// place (TargetPlace), and the steps that one piece takes for another. The pieces:
// TargetFile_posix.cpp (the constructor's order, the folder's flush), TargetPlace_posix
// (the old target and its folder found and held), TargetChecks_posix (what would make
// the replace fail or lose something, refused before any work), Leftovers_posix (the
// sweep of new files that earlier processes left), NewFile_posix (the new file made,
// held and discarded), NewName_posix (the ways it takes its name) and
// CarriedAttributes_posix (the old target's owner, mode and attributes onto it).
#pragma once

#include <sys/stat.h>

#include <climits>
#include <string>

#include "platform/system/Descriptor_posix.h"

struct TargetPlace {
  Descriptor old;  // the old target, held until the new file has replaced it
  struct stat oldInfo {};
  struct stat carried {};  // the old target as it was when its metadata was carried over
  Descriptor folder;       // the folder both files are in (O_PATH)
  Descriptor readable;     // the same folder opened for reading, to list and sync; may be absent
  std::string name;        // the target's name in that folder
  std::string hidden;      // the new file's name, where it has one before its replace
  size_t longestName = NAME_MAX;
  bool replacesOld = false;       // an old target is there, held, for the new file to replace
  bool unnamed = false;           // made with O_TMPFILE
  bool folderAppendOnly = false;  // the folder is append-only
  // How a hidden new file takes a new name: RENAME_NOREPLACE where the file system has
  // it (learned when the file is made), else a link, else an exclusive create and a
  // rename over it (FAT through FUSE has neither).
  bool noReplace = true;
};

// The steps and helpers that the pieces of the half give one another.
namespace target {

// Whether the two are one file: the same device and inode.
bool SameFile(const struct stat& a, const struct stat& b);

// What the first open found at the target's path.
struct Opened {
  Descriptor fd;  // the old target or a device; invalid for a free name
  struct stat info {};
};

// Step 1: the old target opened for writing, as ">" opens it but without creating (a
// new name stays free until the replace), or a free name, or a device.
Opened OpenTarget(const std::string& path);
// Step 2: the folder of the file opened, and its name there.
void FindPlace(const std::string& path, const Opened& opened, TargetPlace& place);
// Step 3: what would make the replace fail after the copy, or lose what the old target
// has, refused now. Nothing here creates.
void CheckReplaceable(const std::string& path, int old, TargetPlace& place);
// Step 4 is the sweep of leftovers (Leftovers.h), which both halves share.
// Step 5: the new file, unnamed where the file system allows it, else under a hidden
// name.
Descriptor MakeNewFile(const std::string& path, TargetPlace& place);

// A device that no user means as a movie's target (TargetChecks_posix.cpp).
bool RefusedDevice(const struct stat& info);
// Whether anybody holds byte 0 of `fd`'s file (NewFile_posix.cpp).
bool NewFileHeld(int fd);
// The name under /proc of the file behind `fd` (NewFile_posix.cpp).
std::string ProcLink(int fd);
// Whether the file system renames with RENAME_NOREPLACE (NewName_posix.cpp).
bool LearnNoReplace(TargetPlace& place);

}  // namespace target
