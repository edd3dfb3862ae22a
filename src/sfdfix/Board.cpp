/*
 * Hands movies to worker threads and carries their events back to the main thread, with one mutex
 * over all the shared state. A worker's path is NextMovie, PostStart, perhaps PostCopied, PostEnd,
 * and at last Quit; the main thread loops on Take. Three positions in the event list drive the
 * waiting: handled, taken and posted.
 */
#include "src/sfdfix/Board.h"

#include <algorithm>
#include <utility>

Board::Board(std::vector<std::vector<FileId>> inputs, size_t workers,
             std::function<bool()> interrupted)
    : inputs_(std::move(inputs)),
      workers_(workers),
      interrupted_(std::move(interrupted)),
      taken_(inputs_.size()),
      read_(inputs_.size()) {
  // Room for a start, a copy and an end of each movie: push_back then never reallocates, which the
  // noexcept Post calls rely on.
  events_.reserve(3 * inputs_.size());
}

std::optional<size_t> Board::NextMovie() {
  std::unique_lock<Mutex> lock(mutex_);
  for (;;) {
    if (interrupted_() || stopped_ || untaken_ == inputs_.size()) return std::nullopt;
    if (handled_events_ < events_.size()) {
      changed_.Wait(lock);
      continue;
    }
    for (size_t i = untaken_; i < inputs_.size(); ++i) {
      if (taken_[i] || Busy(i)) continue;
      // untaken_ moves only over a closed run: with 0 and 2 taken it is 1, and once 1 is taken it
      // jumps to 3.
      taken_[i] = true;
      while (untaken_ < inputs_.size() && taken_[untaken_]) ++untaken_;
      // Busy() kept out every movie that reads one of them: no other movie holds them.
      reading_.insert(inputs_[i].begin(), inputs_[i].end());
      return i;
    }
    changed_.Wait(lock);
  }
}

void Board::PostStart(size_t movie) noexcept {
  std::lock_guard<Mutex> lock(mutex_);
  Add(MovieStart{movie});
}

void Board::PostEnd(MovieEnd&& end) noexcept {
  std::lock_guard<Mutex> lock(mutex_);
  FreeInputs(end.index);
  Add(std::move(end));
}

void Board::PostCopied(size_t movie) noexcept {
  std::lock_guard<Mutex> lock(mutex_);
  FreeInputs(movie);
  Add(MovieCopied{movie});
}

bool Board::Stopped() {
  std::lock_guard<Mutex> lock(mutex_);
  return stopped_;
}

void Board::FreeInputs(size_t movie) noexcept {
  // PostEnd comes here again after PostCopied. Without this check it would erase an input that
  // another movie has taken up in between.
  if (read_[movie]) return;
  read_[movie] = true;
  for (const FileId& input : inputs_[movie]) reading_.erase(input);
}

void Board::Add(Event&& event) noexcept {
  events_.push_back(std::move(event));
  changed_.NotifyAll();
}

void Board::Quit() noexcept {
  std::lock_guard<Mutex> lock(mutex_);
  --workers_;
  changed_.NotifyAll();
}

std::optional<Board::Event> Board::Take(bool stop) {
  std::unique_lock<Mutex> lock(mutex_);
  // Coming back for more is the sign that the last event was handled. With three posted and two
  // taken, handled becomes 2 and the workers go on waiting.
  handled_events_ = taken_events_;
  stopped_ = stopped_ || stop;
  changed_.NotifyAll();
  changed_.Wait(lock, [this] { return taken_events_ < events_.size() || workers_ == 0; });
  if (taken_events_ == events_.size()) return std::nullopt;
  return std::move(events_[taken_events_++]);
}

bool Board::Busy(size_t movie) const {
  return std::any_of(inputs_[movie].begin(), inputs_[movie].end(),
                     [this](const FileId& input) { return reading_.count(input) != 0; });
}
