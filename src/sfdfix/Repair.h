// One repair as sfdfix runs it, alone or as a movie of a batch: the job of Unit2 on
// the calling thread, which replaces the target only once it has finished
// (platform/TargetFile.h), with the clashes that the job's own holds would hide told
// by name, and every message naming the user's paths with the system's reason.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "src/Unit2.h"
#include "src/sfdfix/Folders.h"

class FolderListings;
class Interrupts;
class Output;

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
  // Asked just before the replace: true stops the repair there, with the target as it
  // was (a batch's finished copy that waits to be put in place); empty for never.
  std::function<bool()> stopsAtTheReplace;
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
};

// Runs the repair and returns how it ended. Only something unforeseen escapes, and
// then too the new file is removed.
RepairOutcome RepairOnce(const RepairFiles& files, const RepairOptions& options);

// The same repair in its steps (RepairJob), for a batch that puts a finished movie in
// place while it copies the next. `files` must outlive it.
class StagedRepair {
 public:
  StagedRepair(const RepairFiles& files, const RepairOptions& options);
  ~StagedRepair();
  StagedRepair(const StagedRepair&) = delete;
  StagedRepair& operator=(const StagedRepair&) = delete;

  RepairJob& Job() noexcept;
  // How the repair ended, once a step of Job() ended it.
  RepairOutcome Outcome();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
