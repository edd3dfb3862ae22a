/*
 * Lists a folder at its first request, groups the hidden names by prefix, and hands each group out
 * once.
 */
#include "platform/files/FolderListings.h"

#include <mutex>
#include <utility>

#include "platform/files/HiddenNames.h"

std::vector<std::string> FolderListings::Take(
    const std::string& folder, const std::string& prefix,
    const std::function<std::vector<std::string>()>& list) {
  // Held during list() too, so a second job asking for the same folder waits instead of listing it
  // again.
  std::lock_guard<Mutex> lock(mutex_);
  auto listed = folders_.find(folder);
  if (listed == folders_.end()) {
    listed = folders_.emplace(folder, std::map<std::string, std::vector<std::string>>()).first;
    for (std::string& name : list())
      if (IsHiddenName(name)) {
        // Taken before the move below, which gives up the name's text.
        const std::string start = HiddenPrefixOf(name);
        listed->second[start].push_back(std::move(name));
      }
  }
  std::vector<std::string> taken;
  if (const auto found = listed->second.find(prefix); found != listed->second.end()) {
    taken = std::move(found->second);
    listed->second.erase(found);
  }
  return taken;
}
