// The exit statuses of sfdfix, and the one that each end of a repair job gives.
#pragma once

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
inline int ExitStatusOf(JobEnd end) {
  switch (end) {
    case JobEnd::Finished:
      return ExitSuccess;
    case JobEnd::Rejected:
      return ExitRejected;
    case JobEnd::OpenFailed:
      return ExitOpenFailed;
    case JobEnd::CopyFailed:
      return ExitCopyFailed;
  }
  return ExitInternalError;
}
