// `sfdfix --batch`: every movie of a folder, each one run of the repair job with its
// own three paths.
#pragma once

#include <string>

class Interrupts;

struct BatchFolders {
  std::string originals;
  std::string downsampled;
  std::string targets;
};

// Repairs every movie of `folders.downsampled` with up to `jobs` repairs at a time,
// prints one line per movie as it ends and a summary, and returns the exit status.
// After an interrupt it starts no movie more, and its last line says how many ended.
int RunBatch(const BatchFolders& folders, int jobs, const Interrupts& interrupts);
