// A folder and every folder under it, as --recursive walks them: each folder's
// listing by its path relative to the top, links to folders not followed (as find
// without -L), and a folder met again below itself (a bind mount of its own parent)
// refused. The halves (Tree_posix.cpp, Tree_win.cpp) tell a folder from a link to one.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "src/sfdfix/Folders.h"

// One folder of a tree.
struct TreeFolder {
  std::string relative;   // its path from the top, with the platform's separator; "" for it
  FolderListing listing;  // its files, and its other names (subfolders among them)
};

struct TreeListing {
  std::vector<TreeFolder> folders;  // the top first, then each folder before those in it
  // Why the walk stopped: "Cannot read folder PATH: REASON" for a folder that could
  // not be listed or that loops; empty when every folder was listed.
  std::string problem;
};

// Lists `top` and every folder under it, each folder's subfolders in the names' order.
// Folders whose identity is in `leftOut` (the other folders of a batch, if they lie
// inside) are not entered.
TreeListing ListTree(const std::string& top, const std::vector<FileId>& leftOut = {});

// Whether `path` names a folder itself: not a link to one, nor on Windows a junction.
bool IsOwnFolder(const std::string& path);

// The folders under `targets` that targets at the relative paths `folders` go in
// ("" is `targets` itself, which is left alone), each made where it is missing, its
// parents first, with the modes a new folder gets; a dry run makes none. A link to a
// folder there is refused, not followed.
struct TargetFolders {
  // A folder that could not be made, and the line for each target in or below it:
  // "Cannot create folder PATH: REASON".
  std::map<std::string, std::string> problems;
  std::set<std::string> missing;  // a dry run's folders that the run would make
};
TargetFolders MakeTargetFolders(const std::string& targets, const std::set<std::string>& folders,
                                bool dryRun);

// `relative`'s last name, and the folder it is in ("" at the top).
std::string LastName(const std::string& relative);
std::string FolderOf(const std::string& relative);
