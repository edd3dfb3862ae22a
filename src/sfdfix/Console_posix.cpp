// The console on POSIX: standard output and error as bytes, a terminal by isatty.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "src/sfdfix/Console.h"

namespace {

// Straight to the descriptor, with no buffer between: a failure shows at the write
// that met it, with its errno.
int Write(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

}  // namespace

void PrepareConsole() {
  // A standard descriptor that is closed is held by something that fails every write,
  // so that no file or signalfd of ours takes its number and gets our output:
  // `sfdfix ... >&-` then fails its first write with EBADF, as coreutils does.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int held = ::open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) ::close(held);  // another number: not ours to hold
  }
  // A reader that goes away (`sfdfix ... | head -1`) must not kill a repair half-way:
  // output then fails quietly with EPIPE and the target is still written whole.
  std::signal(SIGPIPE, SIG_IGN);
}

int WriteOut(std::string_view text) {
  return Write(STDOUT_FILENO, text);
}
bool ReaderGone(int code) {
  return code == EPIPE;
}
void WriteErr(std::string_view text) {
  Write(STDERR_FILENO, text);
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
