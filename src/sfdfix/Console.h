// sfdfix's console: its two output streams, the progress line of a batch, the one way
// an error reaches the user, and the system's words for an error code. The platform
// halves are Console_posix.cpp and Console_win.cpp. All text is UTF-8 (on POSIX, any
// bytes).
#pragma once

#include <string>
#include <string_view>

// Readies the process before anything is written: on POSIX a reader that goes away
// no longer kills it; on Windows output keeps its "\n" line ends and a fault of the
// program ends it with status 5 and a line on standard error.
void PrepareConsole();

// Each writes the text as it is, "\n" included, and flushes it at once.
void WriteOut(std::string_view text);
void WriteErr(std::string_view text);

// The one way an error or a warning reaches the user: "sfdfix: MESSAGE" and a line
// end, on standard error.
void PrintError(std::string_view message);

// Why something failed, for an error code (errno on POSIX, GetLastError() on Windows,
// or one of the platform's own reasons, OwnReason): the system's words or ours,
// without a line break at the end.
std::string SystemReason(int code);
// The system's own words for a code of the system.
std::string SystemWords(int code);

// The one line of progress that `sfdfix --batch` keeps on standard error, rewritten
// in place. Only a terminal (on Windows, a console) gets it; through a pipe or into
// a file standard error carries nothing of it.
bool ProgressShown();
// Puts `text` in the line, in place of what it held; it never runs onto a second
// line, however narrow the terminal.
void ShowProgress(std::string_view text);
// Empties the line and leaves the cursor at its start, ready for a line of output.
void ClearProgress();

// On Windows, when the program is the only one on its console and reads its keys
// there (started by a double-click), waits for a key so that its last words can be
// read before the window closes. Never through a pipe or a redirection, and never on
// POSIX.
void WaitBeforeTheConsoleCloses();
