// The batch's scheduler: where the workers take their movies and leave what became of
// them for the main thread, in the order it happened. Two movies that read one file (by
// identity) never copy at the same time, so the job's hold on it never fails the other.
//
// Who waits for what, all on one condition variable:
// - a worker in NextMovie() waits while every movie left reads a file that a running
//   movie still reads, and while the main thread has events it has not handled yet;
// - the main thread in Take() waits for the next event, or for every worker to quit.
// Each change that one of them waits for comes from another: a movie done reading (or
// its end) frees its inputs, an event arrives, the main thread has handled what it
// took, a worker quits, the batch is stopped. So every change wakes all of them (NotifyAll): woken
// one at a time, the one that could go on may stay asleep while the one woken cannot.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "platform/threads/Lock.h"
#include "src/sfdfix/BatchReport.h"
#include "src/sfdfix/Folders.h"

class Board {
 public:
  // A movie that a worker began: it holds its inputs until its end.
  struct MovieStart {
    size_t index = 0;
  };
  // A movie whose copy is finished and whose inputs are free: it waits to be put in
  // place (PendingMovies) until its end.
  struct MovieCopied {
    size_t index = 0;
  };
  // What the main thread takes: a movie's start, its copy finished, or its end.
  using Event = std::variant<MovieStart, MovieCopied, MovieEnd>;

  // `inputs` holds each movie's input files by identity, in the names' order;
  // `interrupted` tells whether an interrupt came, which starts no movie more.
  Board(std::vector<std::vector<FileId>> inputs, size_t workers, std::function<bool()> interrupted);

  // From a worker: the first movie in the names' order that nobody has taken and whose
  // inputs no running movie reads; it waits while only such movies are left, and until
  // the main thread has handled every event so far, so that a movie starts only where
  // the report of the last one could be written. Nothing once every movie is taken, an
  // interrupt came, or the batch was stopped.
  std::optional<size_t> NextMovie();

  // From a worker, for a movie NextMovie() gave it. The room for both is there
  // already: they cannot fail. Only a movie's end frees its inputs for the movies that
  // wait for them; its start leaves them held.
  void PostStart(size_t movie) noexcept;
  void PostEnd(MovieEnd&& end) noexcept;
  // From a worker whose movie has finished its copy and let go of its inputs, before
  // its end: the movies that read them may start.
  void PostCopied(size_t movie) noexcept;
  // Whether the main thread stopped the batch (Take).
  bool Stopped();

  // From a worker that takes no movie more.
  void Quit() noexcept;

  // From the main thread, which has handled every event it took: waits for the next
  // one; nothing once every worker has quit and every event is taken. With `stop`, no
  // movie starts from now on; those running finish.
  std::optional<Event> Take(bool stop);

 private:
  bool Busy(size_t movie) const;
  // With the mutex held.
  void Add(Event&& event) noexcept;
  void FreeInputs(size_t movie) noexcept;

  const std::vector<std::vector<FileId>> inputs_;
  size_t workers_;
  const std::function<bool()> interrupted_;
  Mutex mutex_;
  ConditionVariable changed_;
  bool stopped_ = false;
  std::vector<bool> taken_;
  std::vector<bool> read_;    // each movie done with its inputs
  size_t untaken_ = 0;        // every movie before it is taken
  std::set<FileId> reading_;  // the inputs of the running movies not done with them
  std::vector<Event> events_;
  size_t taken_events_ = 0;
  size_t handled_events_ = 0;
};
