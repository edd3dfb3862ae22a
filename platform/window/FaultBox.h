// The "Application Error" box for a fault that nothing handles (an access violation,
// a division by zero, a stack overflow), on any thread of the window program.
#pragma once

// From now on such a fault shows the box, which names it and its address, and then
// ends the program with status 1. The application object installs it as it is made.
void InstallFaultBox() noexcept;
