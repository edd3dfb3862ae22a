// `sfdfix --batch`: every movie of a folder, each one run of the repair job with its
// own three paths.
#pragma once

#include <string>

struct BatchFolders {
  std::string originals;
  std::string downsampled;
  std::string targets;
};

// Repairs every movie of `folders.downsampled` with up to `jobs` repairs at a time,
// prints one line per movie as it ends and a summary, and returns the exit status.
int RunBatch(const BatchFolders& folders, int jobs);
