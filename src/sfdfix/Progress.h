// The bytes of a repair, or of every movie of a batch, moving on the one progress line
// of standard error (Console.h: only a terminal, on Windows a console, gets it): bytes
// written of all, percent, speed and time left, as dd status=progress and rsync
// --info=progress2 show them, after the words of a batch ("3 of 40 done; copying
// intro.sfd"). Shared by the threads of a batch: the workers tell it their bytes, the
// report its words and its lines, and the line is redrawn by whoever holds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/threads/Lock.h"

class ProgressLine {
 public:
  ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Whether standard error shows the line at all.
  bool Shown() const noexcept { return shown_; }
  // The bytes that all the movies will write; without it, those of the one movie.
  void SetTotal(int64_t bytes);
  // A movie's bytes written so far, of its own total, from any thread: redrawn when a
  // fifth of a second has passed since the last time.
  void Copied(size_t movie, int64_t written, int64_t total);
  // A movie that ended, whatever its end: all its bytes count as done.
  void Ended(size_t movie, int64_t total);
  // The words before the bytes; redrawn at once.
  void SetWords(std::string words);
  // Runs `write` (a line of output) with the line emptied; the next bytes or words
  // draw it again.
  void Below(const std::function<void()>& write);
  // Empties the line for good, leaving the cursor at its start, if it held anything.
  void Clear();

  // "12.0 MiB of 1.8 GiB, 0%, 25.3 MiB/s, 0:01:10 left", from the counts given.
  static std::string BytesText(int64_t done, int64_t total, double seconds);

 private:
  void DrawLocked();

  const bool shown_;
  Mutex mutex_;
  std::string words_;
  int64_t total_ = 0;
  int64_t ended_ = 0;                                      // bytes of the movies that ended
  std::map<size_t, std::pair<int64_t, int64_t>> running_;  // each running movie's bytes, total
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_{};
  bool batch_ = false;    // SetTotal was called
  bool visible_ = false;  // the line holds text
  bool cleared_ = false;
};
