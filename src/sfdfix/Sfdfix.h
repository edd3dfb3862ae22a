// sfdfix, the command-line companion of the window: the same repair job, driven from
// a shell. The platform halves (Main_posix.cpp, Main_win.cpp) turn the command line
// into UTF-8 arguments and own the two output streams.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/Unit2.h"

// The exit statuses a caller can rely on.
enum ExitStatus : int {
  ExitSuccess = 0,        // the target was written and the job reported success
  ExitRejected = 1,       // the original is not an SFD the job accepts
  ExitUsage = 2,          // a wrong command line
  ExitOpenFailed = 3,     // a file could not be opened or created
  ExitCopyFailed = 4,     // a read or write failed while copying
  ExitInternalError = 5,  // anything else: never reported as success
};

// The status of one repair that ended as told.
int ExitStatusOf(JobEnd end);

// Runs one command line (without the program's name) and returns its exit status.
int RunSfdfix(const std::vector<std::string>& args);

// Each writes UTF-8 text as it is, "\n" included, and flushes it at once.
void WriteOut(std::string_view text);
void WriteErr(std::string_view text);
