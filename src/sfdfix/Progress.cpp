/*
 * Keeps the byte counts of running and ended movies and turns them into one line of text for the
 * console. Worker threads report bytes, which redraw the line at most every 200 ms, while new
 * words redraw it at once. The mutex guards both the counts and the drawing, so output passed to
 * Below cannot mix with a redraw. Once Clear has run, nothing is drawn again.
 */
#include "src/sfdfix/Progress.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

#include "src/sfdfix/Console.h"

namespace {

// A size in the units of 1024, as dd and ls -h show it: "512 B", "12.0 MiB".
std::string Size(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  size_t unit = 0;
  // Stops at the last unit, so larger sizes stay in TiB. For example, 12582912 is divided twice
  // and gives "12.0 MiB".
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%.0f %s", bytes, kUnits[unit]);
  else
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  return text;
}

constexpr std::chrono::milliseconds kRedraw{200};

}  // namespace

ProgressLine::ProgressLine() : shown_(ProgressShown()), start_(std::chrono::steady_clock::now()) {}

std::string ProgressLine::BytesText(int64_t done, int64_t total, double seconds) {
  done = std::min(done, total);
  std::string text = Size(static_cast<double>(done)) + " of " + Size(static_cast<double>(total));
  // Integer division rounds down, so 100% appears only when all bytes are done; a total of 0
  // counts as complete instead of dividing by zero.
  text += ", " + std::to_string(total > 0 ? done * 100 / total : 100) + "%";
  // Without time or bytes there is no speed to divide by, so the text ends at the percent.
  if (seconds <= 0 || done <= 0) return text;
  const double speed = static_cast<double>(done) / seconds;
  // Adding 0.5 rounds to the nearest second: 69.6 becomes 70, shown as 0:01:10.
  const auto left = static_cast<int64_t>(static_cast<double>(total - done) / speed + 0.5);
  char time[48];
  std::snprintf(time, sizeof time, "%lld:%02lld:%02lld", static_cast<long long>(left / 3600),
                static_cast<long long>(left / 60 % 60), static_cast<long long>(left % 60));
  return text + ", " + Size(speed) + "/s, " + time + " left";
}

void ProgressLine::SetTotal(int64_t bytes) {
  const std::lock_guard<Mutex> lock(mutex_);
  total_ = bytes;
  batch_ = true;
}

void ProgressLine::Copied(size_t movie, int64_t written, int64_t total) {
  if (!shown_) return;
  const std::lock_guard<Mutex> lock(mutex_);
  // `written` is the movie's count so far, not an increment, so it replaces the last one.
  running_[movie] = {written, total};
  if (std::chrono::steady_clock::now() - drawn_ >= kRedraw) DrawLocked();
}

void ProgressLine::Ended(size_t movie, int64_t total) {
  if (!shown_) return;
  const std::lock_guard<Mutex> lock(mutex_);
  // Both steps share one lock, so no redraw sees the movie counted twice or not at all.
  running_.erase(movie);
  ended_ += total;
}

void ProgressLine::SetWords(std::string words) {
  if (!shown_) return;
  const std::lock_guard<Mutex> lock(mutex_);
  words_ = std::move(words);
  DrawLocked();
}

void ProgressLine::Below(const std::function<void()>& write) {
  if (!shown_) return write();
  const std::lock_guard<Mutex> lock(mutex_);
  if (visible_) ClearProgress();
  visible_ = false;
  write();
}

void ProgressLine::Clear() {
  if (!shown_) return;
  const std::lock_guard<Mutex> lock(mutex_);
  cleared_ = true;
  if (visible_) ClearProgress();
  visible_ = false;
}

// The caller holds mutex_.
void ProgressLine::DrawLocked() {
  // A batch's line starts with its words: bytes of a worker that come first wait.
  if (cleared_ || (batch_ && words_.empty())) return;
  const auto now = std::chrono::steady_clock::now();
  int64_t done = ended_;
  int64_t total = total_;
  for (const auto& [movie, bytes] : running_) {
    done += bytes.first;
    // Without a batch total, the running movies' own totals stand in for it.
    if (total_ == 0) total += bytes.second;
  }
  std::string text = words_;
  if (total > 0 || !running_.empty()) {
    if (!text.empty()) text += "; ";
    text += BytesText(done, total, std::chrono::duration<double>(now - start_).count());
  }
  if (text.empty()) return;
  ShowProgress(text);
  // A redraw for new words also restarts the 200 ms that Copied waits.
  drawn_ = now;
  visible_ = true;
}
