/*
 * Turns what happens to the movies into text: a line for each one that ended, a progress text
 * meanwhile, and a closing total or interrupt message. Starting, Copied and Ended keep the list of
 * running movies and the counts current, and each then has Show rebuild the progress text from
 * them. Finish and Interrupted clear that text before they write, so that the last words stand
 * alone.
 */
#include "src/sfdfix/BatchReport.h"

#include <algorithm>

#include "src/sfdfix/Console.h"
#include "src/sfdfix/Folders.h"
#include "src/sfdfix/Progress.h"
#include "src/sfdfix/Quoting.h"

namespace {

std::string LineOf(const Movie& movie, const MovieEnd& end) {
  // The words stand in the order of Verdict, whose value is the index; a new verdict needs a word
  // here and a place in counts_.
  static constexpr const char* kWords[] = {"fixed",   "rejected",   "failed",
                                           "skipped", "up to date", "kept"};
  std::string line = QuotedName(movie.name) + ": " + kWords[static_cast<int>(end.verdict)];
  if (!end.detail.empty()) line += ": " + end.detail;
  return line + "\n";
}

}  // namespace

MovieEnd SkippedEnd(size_t index, const Movie& movie, const std::string& originals) {
  std::string detail = "no original named " + QuotedName(movie.name);
  // An original that is no file is reported ahead of a clash when both are set.
  if (!movie.notAFile.empty()) {
    detail = QuotedName(InFolder(originals, movie.notAFile)) + " is not a file";
  } else if (!movie.clash.empty()) {
    detail = "more than one original named " + QuotedName(movie.name) + " but for case:";
    for (const std::string& name : movie.clash) detail += " " + QuotedName(name);
  }
  // Skipped counts as an original that could not be opened.
  return {index, Verdict::Skipped, ExitOpenFailed, std::move(detail), Ending::Done};
}

Report::Report(size_t movies, Output& output, ExtraCounts extra, ProgressLine* line)
    : movies_(movies), output_(output), progress_(ProgressShown()), extra_(extra), line_(line) {}

void Report::Starting(size_t index, const Movie& movie) {
  running_.emplace_back(index, QuotedName(movie.name));
  Show();
}

void Report::Copied(size_t index) {
  running_.erase(std::remove_if(running_.begin(), running_.end(),
                                [index](const auto& running) { return running.first == index; }),
                 running_.end());
  Show();
}

void Report::Ended(const Movie& movie, const MovieEnd& end) {
  // A movie that went through Copied has left the list already, and this removes nothing; one that
  // ended without it is still there.
  running_.erase(std::remove_if(running_.begin(), running_.end(),
                                [&end](const auto& running) { return running.first == end.index; }),
                 running_.end());
  // A stopped movie adds to no count and leaves the status alone. With one of 40 stopped, done_
  // reaches 39 at most, so AllDone() stays false.
  if (end.ending == Ending::Done) {
    ++done_;
    ++counts_[static_cast<int>(end.verdict)];
    status_ = WorseStatus(status_, end.status);
    if (line_ != nullptr) {
      // With a progress line, the write is handed to it as a callback; without one, the progress
      // is cleared first and Show draws it again afterwards.
      line_->Below([&] { output_.Write(LineOf(movie, end)); });
    } else {
      if (progress_) ClearProgress();
      output_.Write(LineOf(movie, end));
    }
  }
  Show();
}

int Report::Finish() {
  if (line_ != nullptr)
    line_->Clear();
  else if (progress_)
    ClearProgress();
  // The indices are Verdict's values, from 0 for Fixed to 5 for Kept. The last two are printed
  // when their option asks for them, even at zero.
  output_.Write(std::to_string(counts_[0]) + " fixed, " + std::to_string(counts_[1]) +
                " rejected, " + std::to_string(counts_[2]) + " failed, " +
                std::to_string(counts_[3]) + " skipped" +
                (extra_.upToDate ? ", " + std::to_string(counts_[4]) + " up to date" : "") +
                (extra_.kept ? ", " + std::to_string(counts_[5]) + " kept" : "") + "\n");
  return status_;
}

int Report::Interrupted() {
  if (line_ != nullptr)
    line_->Clear();
  else if (progress_)
    ClearProgress();
  PrintError("batch interrupted: " + std::to_string(done_) + " of " + std::to_string(movies_) +
             " movies done; the targets of the others are as they were");
  // The movies' own statuses in status_ play no part here: an interrupted batch reports the stop.
  return ExitStatusOf(JobEnd::Stopped);
}

// How many movies are done out of all, and which are running, in the order they
// started: "3 of 40 done; copying intro.sfd, logo.sfd". A movie counts as done once
// it has ended, never before.
void Report::Show() {
  if (!progress_) return;
  std::string text = std::to_string(done_) + " of " + std::to_string(movies_) + " done";
  for (size_t i = 0; i < running_.size(); ++i)
    text += (i == 0 ? "; copying " : ", ") + running_[i].second;
  if (line_ != nullptr)
    line_->SetWords(text);
  else
    ShowProgress(text);
}
