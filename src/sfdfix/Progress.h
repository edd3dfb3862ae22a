// The one line of progress that `sfdfix --batch` keeps on standard error, rewritten
// in place. Only a terminal (on Windows, a console) gets it; through a pipe or into
// a file standard error carries nothing of it. The platform halves, beside the two
// output streams, are Main_posix.cpp and Main_win.cpp.
#pragma once

#include <string_view>

// Whether standard error is a terminal that shows the line.
bool ProgressShown();
// Puts `text` in the line, in place of what it held; it never runs onto a second
// line, however narrow the terminal.
void ShowProgress(std::string_view text);
// Empties the line and leaves the cursor at its start, ready for a line of output.
void ClearProgress();
