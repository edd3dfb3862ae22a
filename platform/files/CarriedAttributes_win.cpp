// The attributes the new file carries over from the old target on Windows: none, the
// replaced file takes its folder's inherited permissions.
#include "platform/files/TargetFile.h"
#include "platform/files/TargetPlace_win.h"

int TargetFile::CarryOver() noexcept {
  // The replaced file takes the folder's inherited permissions.
  return 0;
}
