// `sfdfix --check`: whether repaired movies are whole, as far as their bytes show. It
// reads each file and writes nothing.
#pragma once

#include <string>
#include <vector>

class Output;

// The movies `--check` takes from the folder `folder`: the names of its files that end
// in ".sfd" (any case), sorted, relative to it; with `recursive` those of every folder
// under it too, as --batch --recursive walks a tree (Tree.h), else subfolders are not
// entered. Empty with `problem` set when a folder cannot be read.
std::vector<std::string> MoviesToCheck(const std::string& folder, bool recursive,
                                       std::string& problem);

// Checks each path (a file, or a folder's movies), one line a file on `output`; a file or
// folder that cannot be read is said on standard error. Returns 0 when every file
// passed, 1 when one did not, 3 when one could not be read: the highest that holds.
int RunCheck(const std::vector<std::string>& paths, bool recursive, Output& output);
