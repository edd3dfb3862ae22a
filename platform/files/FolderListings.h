// A batch's target folders, each listed once for the leftovers beside its targets.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/threads/Lock.h"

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
