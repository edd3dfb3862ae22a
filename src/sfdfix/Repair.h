// One repair as sfdfix runs it, alone or as a movie of a batch: the job of Unit2 on
// the calling thread, which replaces the target only once it has finished
// (platform/TargetFile.h), with the clashes that the job's own holds would hide told
// by name, and every message naming the user's paths with the system's reason.
#pragma once

#include <map>
#include <string>

#include "src/Unit2.h"
#include "src/sfdfix/Folders.h"
#include "src/sfdfix/Rerun.h"

class FolderListings;
class Interrupts;
class Output;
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
  // --update, --no-clobber and --dry-run; null for none.
  const RerunOptions* rerun = nullptr;
  // The progress line that the repair's bytes go to, as movie number `movie`; null for
  // none. A single repair's own lines are written below it.
  ProgressLine* progress = nullptr;
  size_t movie = 0;
};

// How a repair ended, as the job told it: JobEnd::Stopped for one an interrupt stopped.
struct RepairOutcome {
  JobEnd end = JobEnd::OpenFailed;
  int status = 0;
  bool inPlace = false;  // the target is a device written where it is
  std::string warning;   // for a rejected original, the job's warning
  std::string error;     // for a failure: "Cannot open file NAME: REASON"
  // For a finished repair whose inputs look swapped, what to tell the user: the
  // downsampled movie is larger than the original. It changes no status.
  std::string note;
  // A target left as it was, and nothing written: up to date, or kept.
  Foreseen untouched = Foreseen::Repair;
};

// Runs the repair and returns how it ended. Only something unforeseen escapes, and
// then too the new file is removed.
RepairOutcome RepairOnce(const RepairFiles& files, const RepairOptions& options);
