// The console on POSIX: standard output and error as bytes, a terminal by isatty.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "src/sfdfix/Console.h"

namespace {

void Write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void PrepareConsole() {
  // A reader that goes away (`sfdfix ... | head -1`) must not kill a repair half-way:
  // output then fails quietly and the target is still written whole.
  std::signal(SIGPIPE, SIG_IGN);
}

void WriteOut(std::string_view text) {
  Write(stdout, text);
}
void WriteErr(std::string_view text) {
  Write(stderr, text);
}

std::string SystemWords(int code) {
  char buffer[256];
  // The GNU strerror_r, which may answer with a text of its own instead of `buffer`.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return text != nullptr ? text : "error " + std::to_string(code);
}

bool ProgressShown() {
  return ::isatty(STDERR_FILENO) == 1;
}
// Automatic wrap is off while the line is written, so a line wider than the
// terminal is cut at its edge rather than running onto the next line.
void ShowProgress(std::string_view text) {
  WriteErr("\r\033[?7l" + std::string(text) + "\033[K\033[?7h");
}
void ClearProgress() {
  WriteErr("\r\033[K");
}

void WaitBeforeTheConsoleCloses() {}
