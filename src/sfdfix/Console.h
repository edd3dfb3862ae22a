// sfdfix's console: its two output streams, the progress line of a batch, the one way
// an error reaches the user, and the system's words for an error code. The platform
// halves are Console_posix.cpp and Console_win.cpp. All text is UTF-8 (on POSIX, any
// bytes).
#pragma once

#include <string>
#include <string_view>

// Readies the process before anything is written: on POSIX a reader that goes away
// no longer kills it; on Windows a fault of the program ends it with status 5 and a
// line on standard error (FaultLine.h). Output keeps its "\n" line ends on both.
void PrepareConsole();

// Writes the text to standard output as it is, "\n" included, at once. Returns 0, or
// the system's code of the write that failed.
int WriteOut(std::string_view text);
// Whether that code says the reader went away (a pipe closed early, as by `| head -1`).
bool ReaderGone(int code);
// The same for standard error, whose failures change nothing.
void WriteErr(std::string_view text);

// Standard output as sfdfix writes it: every write is checked. A reader that went
// away ends it quietly, and the work goes on. Any other failure (a full disk, an I/O
// error) ends it too, is said once on standard error, and is remembered for the exit
// status. One thread at a time writes through it.
class Output {
 public:
  // Writes the text, unless an earlier write failed.
  void Write(std::string_view text);
  // Whether a write failed for another reason than a reader gone.
  bool Failed() const noexcept { return failure_ != 0; }

 private:
  bool ended_ = false;
  int failure_ = 0;
};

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
