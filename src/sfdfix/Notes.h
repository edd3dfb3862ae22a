// What sfdfix tells of a repair before it writes a byte: the inputs' sizes and a few of
// their bytes show a repaired movie that will not play. Each note names its file and
// what to check; a note changes no status, but --strict makes it the reason the movie
// is refused. The job itself examines only the original's first byte: these are
// sfdfix's own.
#pragma once

#include <string>
#include <vector>

#include "src/Unit2.h"

// The notes on a repair of `opened`'s inputs, naming them as `shown` spells them, in
// the order: the original's size, the downsampled movie's first byte, its size or its
// byte SkipSize, and a pair that looks swapped. None when an input cannot be opened,
// both name one file, or the original does not start with the marker: the job's own
// end says that.
std::vector<std::string> RepairNotes(const RepairPaths& shown, const RepairPaths& opened);

// The notes as one line's words, for a batch's line.
std::string JoinedNotes(const std::vector<std::string>& notes);
