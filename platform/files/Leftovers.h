// The sweep of leftovers, written once for both halves: the new files of ours that an
// earlier process left beside a target (a kill between link and rename, a crash of the
// system, a native sfdfix on a file system without O_TMPFILE), removed unless somebody
// holds them. Each half gives the three steps that ask its system (Leftovers_posix.cpp,
// Leftovers_win.cpp). Private to platform/files.
#pragma once

#include <string>
#include <vector>

#include "platform/files/FolderListings.h"

struct TargetPlace;

namespace target {

// Removes the leftovers of the target whose hidden names start with `prefix`: found in
// the batch's one listing of the folder where `listings` is given, else in a listing
// of this target's own.
void SweepLeftovers(const TargetPlace& place, const std::string& prefix, FolderListings* listings);

// Each half's steps of the sweep.
// The identity of the target's folder, the same however the folder is spelled; what
// FolderKey() gives. Empty when it cannot be had.
std::string FolderIdentity(const TargetPlace& place);
// The hidden names of ours in the target's folder, those that start with `start` (all
// of them for an empty one), or more.
std::vector<std::string> HiddenNamesIn(const TargetPlace& place, const std::string& start);
// Removes the leftover `name` from the target's folder, unless somebody holds it: a
// job of either build at work on it.
void RemoveUnlessHeld(const TargetPlace& place, const std::string& name);

}  // namespace target
