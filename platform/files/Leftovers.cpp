// The sweep of leftovers, the same for both halves (Leftovers.h).
#include "platform/files/Leftovers.h"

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
