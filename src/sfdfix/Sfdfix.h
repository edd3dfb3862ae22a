// sfdfix, the command-line companion of the window: the same repair job, driven from
// a shell. The entry points (Main_posix.cpp, Main_win.cpp) turn the command line into
// UTF-8 arguments and call RunSfdfix; the sources below it include each other in one
// direction only: Sfdfix, Help, Batch, BatchReport, Board, Repair, then Movies, Folders,
// Interrupts, Quoting, Console and Status.
#pragma once

#include <string>
#include <vector>

// Runs one command line (without the program's name) and returns its exit status.
// An interrupted run does not return: it ends as its platform expects.
int RunSfdfix(const std::vector<std::string>& args);
