// A fault that nothing handles in sfdfix.exe, the console program's counterpart of the
// window program's FaultBox: one line on standard error and status 5. Windows only.
#pragma once

// From now on a fault of the program (an access violation, say) on any of its threads
// ends it with that line and status 5, never the system's own crash report or, as
// Wine may give, status 0.
void InstallFaultLine() noexcept;
