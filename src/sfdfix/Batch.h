// `sfdfix --batch`: every movie of a folder, each one run of the repair job with its
// own three paths.
#pragma once

#include <string>

#include "src/sfdfix/Folders.h"
#include "src/sfdfix/Rerun.h"
#include "src/sfdfix/Status.h"

class Interrupts;
class Output;

// Repairs every movie of `folders.downsampled` with up to `jobs` repairs at a time,
// prints one line per movie as it ends and a summary, and returns how it ended. After
// an interrupt, or once `output` failed, it starts no movie more; after an interrupt
// that stopped a movie or left one unstarted, its last line says how many ended.
// `strict`: a movie with a note on its inputs is refused (RepairOptions::strict).
// `rerun` says what is done with targets that exist, and whether anything is written;
// `recursive`, that the movies of every folder under DOWNSAMPLED are repaired too.
RunEnd RunBatch(const BatchFolders& folders, int jobs, bool strict, const Interrupts& interrupts,
                Output& output, const RerunOptions& rerun = {}, bool recursive = false);
