// The exit statuses of sfdfix, and the one that each end of a repair job gives.
#pragma once

#include "src/Unit2.h"

// The exit statuses a caller can rely on.
enum ExitStatus : int {
  ExitSuccess = 0,        // the target was written and the job reported success, or it
                          // was left as it was: up to date (--update), kept (--no-clobber)
  ExitRejected = 1,       // the original is not an SFD the job accepts
  ExitUsage = 2,          // a wrong command line
  ExitOpenFailed = 3,     // a file could not be opened or created, or the finished new
                          // file could not take the target's place (left as it was)
  ExitCopyFailed = 4,     // a read or write failed while copying, or the new file's flush
                          // before the replace
  ExitInternalError = 5,  // anything else: never reported as success
  ExitOutputFailed = 6,   // sfdfix's own output could not be written; each target is
                          // either complete or as it was
  ExitNotConfirmed = 7,   // the target was replaced by the whole repair, but the system
                          // could not confirm that it is on the disk
};

// Which of two repairs' statuses a batch ends with: the higher. This is the one place
// that orders them; every status of a repair (0, 1, 3, 4, 5, 7) is below 6, which only
// sfdfix's own output gives, and is put over them all at the end.
inline int WorseStatus(int a, int b) {
  return a > b ? a : b;
}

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
    // An interrupt, between two blocks of the copy or at the replace: the status of a run
    // it stopped (the batch's too), which then ends as interrupted (EndInterrupted).
    case JobEnd::Stopped:
    case JobEnd::CopyFailed:
      return ExitCopyFailed;
    case JobEnd::NotConfirmed:
      return ExitNotConfirmed;
  }
  return ExitInternalError;
}
