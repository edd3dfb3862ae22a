#include "src/sfdfix/Pending.h"

#include <chrono>
#include <exception>
#include <map>
#include <string>
#include <utility>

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
  // small group (many workers, each flushing its own) gains less than its hand-offs
  // cost, and so does a group whose first flush did not wait (tmpfs, nothing to write).
  if (waiting_.size() < MostReadyAtOnce / 2) return;
  const auto started = std::chrono::steady_clock::now();
  waiting_.front().repair->Job().ReadyInstall();
  if (std::chrono::steady_clock::now() - started < QuickFlush) return;
  try {
    if (!crew_) crew_ = std::make_unique<Crew>(MostReadyAtOnce - 1);
    crew_->Run(waiting_.size() - 1,
               [this](size_t i) { waiting_[i + 1].repair->Job().ReadyInstall(); });
  } catch (const std::exception&) {
    // Without a crew, each Install() readies its own file.
  }
}
