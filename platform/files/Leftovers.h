// The sweep of leftovers, written once for both halves: the new files of ours that an
// earlier process left beside a target (a kill between link and rename, a crash of the
// system, a native sfdfix on a file system without O_TMPFILE), removed unless somebody
// holds them. Each half gives the three steps that ask its system (Leftovers_posix.cpp,
// Leftovers_win.cpp). FolderListings is for the batch; the rest is private to
// platform/files.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/threads/Lock.h"

struct TargetPlace;

// The target folders of many jobs (a batch), each listed once for the new files of ours
// that earlier processes left there: a folder's size then does not make each movie
// dearer. Shared by the jobs at once. A leftover made after its folder was listed is
// left to a later run.
class FolderListings {
 public:
  FolderListings() = default;
  FolderListings(const FolderListings&) = delete;
  FolderListings& operator=(const FolderListings&) = delete;

  // The hidden names of ours that start with `prefix` in the folder whose identity is
  // `folder` (FolderKey(): one folder has one however it is spelled), taken out of its
  // listing. `list` lists that folder's names the first time it is asked for.
  std::vector<std::string> Take(const std::string& folder, const std::string& prefix,
                                const std::function<std::vector<std::string>()>& list);

 private:
  Mutex mutex_;
  // For each folder listed, its hidden names by their prefix.
  std::map<std::string, std::map<std::string, std::vector<std::string>>> folders_;
};

namespace target {

// Removes the leftovers of the target whose hidden names start with `prefix`: found in
// the batch's one listing of the folder where `listings` is given, else in a listing
// of this target's own.
void SweepLeftovers(const TargetPlace& place, const std::string& prefix, FolderListings* listings);

// Each half's steps of the sweep.
// The identity of the target's folder, the same however the folder is spelled; what
// FolderKey() gives. Empty when it cannot be had.
std::string FolderIdentity(const TargetPlace& place);
// The hidden names of ours in the target's folder, those that start with `start` (all
// of them for an empty one), or more.
std::vector<std::string> HiddenNamesIn(const TargetPlace& place, const std::string& start);
// Removes the leftover `name` from the target's folder, unless somebody holds it: a
// job of either build at work on it.
void RemoveUnlessHeld(const TargetPlace& place, const std::string& name);

}  // namespace target
