#include "src/sfdfix/Pending.h"

#include <atomic>
#include <exception>
#include <map>
#include <string>
#include <utility>

#include "platform/threads/Thread.h"

std::vector<PendingMovies::Ended> PendingMovies::Finish() {
  std::vector<Ended> ended;
  ended.reserve(waiting_.size());
  std::vector<bool> installed(waiting_.size());
  // What escaped a job ends it: the movie is dropped, which discards its new file
  // unless it took the target's place.
  const auto unforeseen = [&](size_t i, const std::exception& error) {
    ended[i].unforeseen = error.what();
    installed[i] = false;
    waiting_[i].repair.reset();
  };
  ReadyTogether();
  for (size_t i = 0; i < waiting_.size(); ++i) {
    ended.push_back({waiting_[i].index, {}, {}});
    try {
      installed[i] = waiting_[i].repair->Job().Install();
    } catch (const std::exception& error) {
      unforeseen(i, error);
    }
  }
  // Each folder synced once every install in it is done: its sync covers them all.
  std::map<std::string, int> synced;
  std::vector<int> codes(waiting_.size());
  for (size_t i = 0; i < waiting_.size(); ++i) {
    if (!installed[i]) continue;
    RepairJob& job = waiting_[i].repair->Job();
    const std::string folder = job.FolderKey();
    if (folder.empty()) {
      codes[i] = job.SyncFolder();
      continue;
    }
    auto found = synced.find(folder);
    if (found == synced.end()) found = synced.emplace(folder, job.SyncFolder()).first;
    codes[i] = found->second;
  }
  for (size_t i = 0; i < waiting_.size(); ++i) {
    try {
      if (installed[i]) waiting_[i].repair->Job().Confirm(codes[i]);
      if (waiting_[i].repair) ended[i].outcome = waiting_[i].repair->Outcome();
    } catch (const std::exception& error) {
      unforeseen(i, error);
    }
  }
  waiting_.clear();
  return ended;
}

void PendingMovies::ReadyTogether() noexcept {
  // Flushes waited for one after the other cost the disk's latency each; flushes that
  // wait together share the file system's commits and the device's cache flushes. A
  // small group (many workers, each flushing its own) gains less than a thread costs.
  if (waiting_.size() < MostReadyAtOnce / 2) return;
  std::atomic<size_t> next{0};
  const auto ready = [this, &next] {
    for (size_t i; (i = next.fetch_add(1)) < waiting_.size();)
      waiting_[i].repair->Job().ReadyInstall();
  };
  std::vector<JoinableThread> helpers;
  const size_t wanted = std::min(waiting_.size(), MostReadyAtOnce) - 1;
  try {
    for (size_t i = 0; i < wanted; ++i) helpers.emplace_back(ready);
  } catch (const std::exception&) {
    // Fewer threads only mean fewer flushes at once; Install() readies the rest.
  }
  ready();
}
