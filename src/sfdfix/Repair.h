// One repair as sfdfix runs it, alone or as a movie of a batch: the job of Unit2 on
// the calling thread, which replaces the target only once it has finished
// (platform/files/TargetFile.h), with the clashes that the job's own holds would hide told
// by name, and every message naming the user's paths with the system's reason.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "src/Unit2.h"
#include "src/sfdfix/Folders.h"
#include "src/sfdfix/Rerun.h"

class FolderListings;
class Interrupts;
class Output;
class StreamBuffers;
class ProgressLine;

// The three paths of a repair as the user spelled them, for every message, and as
// they are opened (on Windows, a batch opens the \\?\ form of each).
struct RepairFiles {
  RepairPaths shown;
  RepairPaths opened;
};

struct RepairOptions {
  // Log lines to this output and the warning to standard error, as they come; null
  // for none.
  Output* output = nullptr;
  // Stops the job between two blocks once an interrupt came; null for none.
  const Interrupts* interrupts = nullptr;
  // Files that other movies of a batch read, by identity, each with its words ("the
  // original PATH"): a target that is one of them is refused.
  const std::map<FileId, std::string>* otherInputs = nullptr;
  // The target folders' listings that a batch's movies share; null for none.
  FolderListings* listings = nullptr;
  // The stream buffers that a batch's worker keeps from one movie to the next; null for
  // none.
  StreamBuffers* buffers = nullptr;
  // A note on the inputs (Notes.h) refuses the movie: it ends as rejected, with the
  // notes as its warning, before the job starts.
  bool strict = false;
  // Asked just before the replace: true stops the repair there, with the target as it
  // was (a batch's finished copy that waits to be put in place); empty for never.
  std::function<bool()> stopsAtTheReplace;
  // --update, --no-clobber and --dry-run; null for none.
  const RerunOptions* rerun = nullptr;
  // The progress line that the repair's bytes go to, as movie number `movie`; null for
  // none. A single repair's own lines are written below it.
  ProgressLine* progress = nullptr;
  size_t movie = 0;
};

// Where the single repair tells the words of its end (RepairOutcome::message).
enum class Told {
  AsItCame,  // already told as the repair went (the notes, the job's warning, a kept
             // target's line), or nothing to tell
  AtTheEnd,  // still to tell, as its last line on standard error: why it failed, or what
             // an interrupt left
};

// How a repair ended, as the job told it, and what to say of it.
struct RepairOutcome {
  JobEnd end = JobEnd::OpenFailed;  // JobEnd::Stopped for one an interrupt stopped
  int status = 0;
  // The one message of its end, which a batch's line repeats after the movie's verdict
  // and the single repair prints as `told` says: for a finished repair, the notes on
  // its inputs (Notes.h), what to tell the user of a movie that will not play (they
  // change no status); for a kept target, "the target exists"; for a rejected original,
  // the job's warning, and for a movie refused by strict, its notes; for a failure,
  // "Cannot open file NAME: REASON"; for a stopped repair, what it left: "interrupted;
  // NAME was left as it was". Empty for a target up to date.
  std::string message;
  Told told = Told::AtTheEnd;
  // Whether an interrupt that came meanwhile ends the program as interrupted: not once
  // the target holds the repair, nor when it was left as it is (up to date, kept).
  bool interruptible = true;
  // A target left as it was, and nothing written: up to date, or kept.
  Foreseen untouched = Foreseen::Repair;
};

// Takes the steps a run again asks for (RerunOptions), tells the notes on the inputs
// (on standard error when `options.output` is set), then runs the repair, unless one
// of them ended it or strict refuses it, and returns how it ended. Only something
// unforeseen escapes, and then too the new file is removed.
RepairOutcome RepairOnce(const RepairFiles& files, const RepairOptions& options);

// The same repair in its steps (RepairJob), the steps before the job taken as it is
// made, for a batch that puts a finished movie in place while it copies the next.
// `files` must outlive it.
class StagedRepair {
 public:
  StagedRepair(const RepairFiles& files, const RepairOptions& options);
  ~StagedRepair();
  StagedRepair(const StagedRepair&) = delete;
  StagedRepair& operator=(const StagedRepair&) = delete;

  // How the repair ended before the job, as it was made (a target kept or up to date,
  // a dry run, or a refusal that --strict makes of the notes): then the job is not to
  // run.
  const std::optional<RepairOutcome>& EndedBeforeTheJob() const noexcept;
  RepairJob& Job() noexcept;
  // How the repair ended, once a step of Job() ended it.
  RepairOutcome Outcome();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
