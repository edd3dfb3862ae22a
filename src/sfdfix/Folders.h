// What `sfdfix --batch` needs of folders: their files, their identity, making one,
// and how the file system compares names. The halves are Folders_posix.cpp and
// Folders_win.cpp; every path and name here is UTF-8 (on POSIX, any bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The three folders of a batch, as the user gave them.
struct BatchFolders {
  std::string originals;
  std::string downsampled;
  std::string targets;
};

// The names of a folder's regular files, or why the folder could not be read.
struct FolderListing {
  std::vector<std::string> files;   // sorted, byte for byte; subfolders left out
  std::vector<std::string> others;  // what else is there by name: subfolders, sockets
  std::string problem;              // empty when the folder was read
};
FolderListing ListFiles(const std::string& folder);
// For the halves, once a listing is read to its end or to `problem` (empty when
// there was none): the names sorted, or nothing but the problem.
FolderListing FinishedListing(FolderListing listing, std::string problem);

// A file or folder as the file system knows it, whatever path names it: a link, a
// hard link, ".", a second spelling, and on Windows another case or a short name
// all give the same.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileId& other) const {
    return volume == other.volume && index == other.index;
  }
  bool operator<(const FileId& other) const {
    return volume != other.volume ? volume < other.volume : index < other.index;
  }
};
// The folder at `path`; nothing when there is no folder there or it cannot be asked.
std::optional<FileId> IdentityOf(const std::string& path);
// Whatever is at `path`, links followed; nothing when there is nothing or it cannot
// be asked.
std::optional<FileId> FileIdentityOf(const std::string& path);

// The path to open the file `name` of `folder`'s listing by: on Windows the \\?\ form
// of its full path (\\?\UNC\ for a share), so that a file named aux.sfd or nul.sfd
// is that file and no device; on POSIX InFolder(folder, name). Only the folder's path
// is made full, since the system would take a device name at the end for the device.
std::string ListedPath(const std::string& folder, const std::string& name);

// Makes the folder `path` in its existing parent; empty on success, else the reason
// (also when something else stands there).
std::string CreateFolder(const std::string& path);

// The path of `name` inside `folder`, with the platform's separator.
std::string InFolder(const std::string& folder, const std::string& name);

// Folds names the way the file system's case-insensitive comparison does: two names
// are equal but for case exactly when their keys are equal. POSIX folds with a table
// built into the program, Windows asks the system.
class CaseFolding {
 public:
  std::string Key(const std::string& name) const;
};

// Whether the file system of `folder` takes two names that differ only in the case of
// their letters for one file, as Windows' and some Linux ones do. Asked with a probe
// file of sfdfix's own, made in `folder` and removed at once.
bool FolderIgnoresCase(const std::string& folder);

// A probe file's name: hidden, sfdfix's own, in small letters only.
std::string ProbeName();
// `name` with its ASCII letters in capitals, or in small letters: the one ASCII case
// rule of sfdfix's own names (a probe, the ".sfd" ending). Names of the user's are
// compared by CaseFolding.
std::string InCapitals(std::string name);
std::string InSmallLetters(std::string name);
