// One repair as sfdfix runs it, alone or as a movie of a batch: the job of Unit2 on
// the calling thread, which replaces the target only once it has finished
// (platform/TargetFile.h), with the clashes that the job's own holds would hide told
// by name, and every message naming the user's paths with the system's reason.
#pragma once

#include <map>
#include <string>

#include "src/Unit2.h"
#include "src/sfdfix/Folders.h"

class FolderListings;
class Interrupts;
class Output;
class StreamBuffers;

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
};

// How a repair ended, as the job told it: JobEnd::Stopped for one an interrupt stopped.
struct RepairOutcome {
  JobEnd end = JobEnd::OpenFailed;
  int status = 0;
  bool inPlace = false;  // the target is a device written where it is
  std::string warning;   // for a rejected original, the job's warning; for a movie
                         // refused by strict, its notes
  std::string error;     // for a failure: "Cannot open file NAME: REASON"
  // For a finished repair, the notes on its inputs (Notes.h), said before it wrote
  // anything: what to tell the user of a movie that will not play. They change no
  // status.
  std::string note;
};

// Tells the notes on the inputs (on standard error when `options.output` is set), then
// runs the repair, unless strict refuses it, and returns how it ended. Only something unforeseen
// escapes, and then too the new file is removed.
RepairOutcome RepairOnce(const RepairFiles& files, const RepairOptions& options);
