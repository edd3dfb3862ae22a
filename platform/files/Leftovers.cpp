// The sweep of leftovers, the same for both halves (Leftovers.h).
#include "platform/files/Leftovers.h"

#include <mutex>
#include <utility>

#include "platform/files/HiddenNames.h"

std::vector<std::string> FolderListings::Take(
    const std::string& folder, const std::string& prefix,
    const std::function<std::vector<std::string>()>& list) {
  std::lock_guard<Mutex> lock(mutex_);
  auto listed = folders_.find(folder);
  if (listed == folders_.end()) {
    listed = folders_.emplace(folder, std::map<std::string, std::vector<std::string>>()).first;
    for (std::string& name : list())
      if (IsHiddenName(name)) {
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

namespace target {

void SweepLeftovers(const TargetPlace& place, const std::string& prefix, FolderListings* listings) {
  // A target of its own lists its own names alone. A folder whose identity is unknown
  // is never shared, as two of them could not be told apart.
  const std::string identity = FolderIdentity(place);
  const bool shared = listings != nullptr && !identity.empty();
  FolderListings own;
  FolderListings& from = shared ? *listings : own;
  const std::vector<std::string> found = from.Take(
      identity, prefix, [&] { return HiddenNamesIn(place, shared ? std::string() : prefix); });
  for (const std::string& name : found) RemoveUnlessHeld(place, name);
}

}  // namespace target
