// A batch's plan, made before anything is written: each movie's paths, its inputs by
// identity and the bytes its target will hold, and the end of each movie that is known
// before it runs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/sfdfix/BatchReport.h"
#include "src/sfdfix/Folders.h"
#include "src/sfdfix/Movies.h"
#include "src/sfdfix/Repair.h"
#include "src/sfdfix/Rerun.h"
#include "src/sfdfix/Tree.h"

class Interrupts;

// One movie as the batch plans it before anything is written.
struct PlannedMovie {
  RepairFiles files;                // for a movie with an original
  std::vector<FileId> inputs;       // its two inputs by identity, where known
  std::optional<MovieEnd> decided;  // an end known before it runs: skipped, a clash
  RerunOptions rerun;               // the batch's, for its own target's folder
  int64_t bytes = 0;                // what its target will hold, as its input's size says
};

// What a batch's workers share.
struct Plan {
  const std::vector<Movie>& movies;
  std::vector<PlannedMovie> planned;
  // Every file the batch reads, by identity, with the words that name it.
  std::map<FileId, std::string> inputs;
  const Interrupts& interrupts;
  const RerunOptions& rerun;
  bool strict = false;
};

// Every movie's paths, inputs and targets, compared before anything is written: a
// movie without original is skipped, one in a folder of TARGETS that could not be made
// (`made`) fails with it, and two movies that would write one target (by identity where
// it exists, else by the file system's comparison of names) leave it to the first in
// the names' order. `movies` and what the plan refers to must outlive it.
Plan MakePlan(const BatchFolders& folders, const std::vector<Movie>& movies,
              const CaseFolding& folding, bool strict, const Interrupts& interrupts,
              const RerunOptions& rerun, const TargetFolders& made);
