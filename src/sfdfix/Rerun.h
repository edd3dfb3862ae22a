// A repair run again over targets it may already have written: an existing target
// kept (--no-clobber) or left alone when it already holds the repair (--update), and
// a run that only tells what it would do (--dry-run). Each is decided before the job
// writes anything, by the same steps the job takes up to its first write: the inputs
// opened and the original's header read as the job opens and reads them, and the
// target checked as the job's TargetFile checks it, with the job's own lines.
#pragma once

#include <functional>
#include <string>

class RepairSink;

// What a run does with a target that exists.
enum class Existing {
  Replace,  // replaces it, as a repair always has
  Update,   // leaves it when it holds exactly the repair of its inputs
  Keep,     // never replaces it
};

struct RerunOptions {
  Existing existing = Existing::Replace;
  bool dryRun = false;
  // A dry run's target folder that the run would make first: its targets are new.
  bool targetFolderMade = false;

  // Whether a repair takes any step before the job: else it is the job alone.
  bool Asked() const { return dryRun || existing != Existing::Replace; }
};

// How the steps before the job's first write ended.
enum class Foreseen {
  Repair,    // the job is to run
  Ended,     // a dry run: the sink heard the job's lines and its end (JobEnded)
  UpToDate,  // the target holds the repair: nothing to write
  Kept,      // the target exists and is never replaced
  Refused,   // the notes on the inputs refused the repair (--strict)
};

// Takes the job's steps up to its first write through `sink`, as RunRepair would.
// Only a dry run tells the sink of them (its log lines, its warning, its end);
// otherwise a failure found on the way is left to the job to meet and tell.
// Where the job would take its first step, `notes` tells the notes on the inputs and
// says whether they refuse the repair, as it is told there in a run without these
// options: so a dry run tells them where the real run does.
Foreseen Foresee(RepairSink& sink, const RerunOptions& options,
                 const std::function<bool()>& notes = {});

// Whether the file system of `folder` takes two names that differ only in case for
// one file, asked without making anything: from a name already there, else as the
// system usually does (Windows yes, POSIX no).
bool IgnoresCaseUnprobed(const std::string& folder);
