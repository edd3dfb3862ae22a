// What `sfdfix --batch` says: a line for each movie as it ends and the total on
// standard output, under the progress line on standard error.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "src/sfdfix/Movies.h"
#include "src/sfdfix/Status.h"

class Output;
class ProgressLine;

enum class Verdict { Fixed, Rejected, Failed, Skipped, UpToDate, Kept };

// The counts of the total beside today's four, for the options that give them.
struct ExtraCounts {
  bool upToDate = false;
  bool kept = false;
};

// Whether a movie ended by itself, or was stopped before its end (by an interrupt, or
// by the batch once its report failed): a stopped movie has no line and is not done.
enum class Ending { Done, Stopped };

// How one movie ended: the status it would have had alone, and its line's words.
struct MovieEnd {
  size_t index = 0;
  Verdict verdict = Verdict::Failed;
  int status = ExitInternalError;
  std::string detail;
  Ending ending = Ending::Done;
};

// A movie without original: none of its name, one that is no file, or several that
// differ but for case. `originals` is the folder as the user named it.
MovieEnd SkippedEnd(size_t index, const Movie& movie, const std::string& originals);

// From the one thread that reports; the lines go to `output`.
class Report {
 public:
  // With `line`, the progress goes there, beside the bytes of the movies.
  Report(size_t movies, Output& output, ExtraCounts extra = {}, ProgressLine* line = nullptr);

  void Starting(size_t index, const Movie& movie);
  // The movie's copy is finished: it no longer shows as copying, nor yet as done.
  void Copied(size_t index);
  void Ended(const Movie& movie, const MovieEnd& end);

  // Every movie ended by itself: none was stopped or left unstarted.
  bool AllDone() const { return done_ == movies_; }

  // The total, and the batch's status: the highest of its movies'.
  int Finish();
  // The last line of an interrupted batch; the targets of the others are as they were.
  int Interrupted();

 private:
  void Show();

  size_t movies_;
  Output& output_;
  bool progress_;
  std::vector<std::pair<size_t, std::string>> running_;  // each movie's index and name
  ExtraCounts extra_;
  ProgressLine* line_;
  size_t counts_[6] = {};
  size_t done_ = 0;
  int status_ = ExitSuccess;
};
