// sfdfix on POSIX: the arguments are the bytes of argv, handed on as they are.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "src/sfdfix/Progress.h"
#include "src/sfdfix/Sfdfix.h"

namespace {

void Write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void WriteOut(std::string_view text) {
  Write(stdout, text);
}
void WriteErr(std::string_view text) {
  Write(stderr, text);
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

int main(int argc, char** argv) {
  // A reader that goes away (`sfdfix ... | head -1`) must not kill a repair half-way:
  // output then fails quietly and the target is still written whole.
  std::signal(SIGPIPE, SIG_IGN);
  return RunSfdfix(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
