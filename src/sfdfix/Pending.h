// A worker's finished copies that wait to be put in place. A batch does not wait for
// one movie's flushes before it reads the next: the system writes a finished file out
// while the worker copies the next movie (the writeout starts with each write, as
// FileHandle does it), and the movies put in place together sync their folder once, in
// the manner of a database's group commit. Each movie's end still waits for its own
// file and its folder on the disk.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "src/sfdfix/Crew.h"
#include "src/sfdfix/Repair.h"

class PendingMovies {
 public:
  // Movies that may wait at once in all of a batch's workers, shared out among them
  // (at least one a worker): each holds its new file, its old target and its folder
  // open (four handles at most), and keeps its line back until it is put in place.
  static constexpr size_t MostInABatch = 16;

  // At most `most` movies wait at once, at least one.
  explicit PendingMovies(size_t most) : most_(most > 0 ? most : 1) { waiting_.reserve(most_); }

  // A movie whose copy is finished (StagedRepair's Copy() returned true).
  struct Copied {
    size_t index = 0;
    std::unique_ptr<StagedRepair> repair;
  };
  // How a movie that waited ended, or why it failed unforeseen.
  struct Ended {
    size_t index = 0;
    RepairOutcome outcome;
    std::string unforeseen;  // the error that escaped the job, if one did
  };

  // Threads that flush a group's new files at once, the worker's own among them.
  static constexpr size_t MostReadyAtOnce = 8;
  // A flush that took less did not wait for a disk: the rest of its group is flushed
  // one by one, as company would only cost hand-offs.
  static constexpr std::chrono::microseconds QuickFlush{50};

  bool Full() const noexcept { return waiting_.size() >= most_; }
  // Only when not Full(): the room is there already.
  void Add(Copied&& copied) noexcept { waiting_.push_back(std::move(copied)); }

  // Puts every waiting movie in place, then syncs each of their folders once, after
  // the last of the folder's installs, and ends each by its folder's sync. Their ends
  // in the order they were added; none waits any more.
  std::vector<Ended> Finish();

 private:
  // Each waiting movie's new file readied for its install (RepairJob::ReadyInstall),
  // all at once, on the crew's threads and the worker's.
  void ReadyTogether() noexcept;

  const size_t most_;
  std::vector<Copied> waiting_;
  std::unique_ptr<Crew> crew_;  // made for the first group large enough
};
