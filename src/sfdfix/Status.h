// The exit statuses of sfdfix, and the one that each end of a repair job gives.
#pragma once

#include "src/Unit2.h"

// The exit statuses a caller can rely on.
enum ExitStatus : int {
  ExitSuccess = 0,        // the target was written and the job reported success, or it
                          // was left as it was: up to date (--update), kept (--no-clobber)
  ExitRejected = 1,       // the original is not an SFD the job accepts
  ExitUsage = 2,          // a wrong command line
  ExitOpenFailed = 3,     // a file could not be opened or created
  ExitCopyFailed = 4,     // a read or write failed while copying
  ExitInternalError = 5,  // anything else: never reported as success
  ExitOutputFailed = 6,   // sfdfix's own output could not be written; each target is
                          // either complete or as it was
};

// How a run of repairs ended: its status, and whether an interrupt that came meanwhile
// ends the program as interrupted. It does not once nothing was left for it to stop:
// a repair whose target was replaced, a batch whose every movie ended.
struct RunEnd {
  int status = ExitInternalError;
  bool interruptible = true;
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
    case JobEnd::Stopped:  // an interrupt, between two blocks of the copy
    case JobEnd::CopyFailed:
      return ExitCopyFailed;
  }
  return ExitInternalError;
}
