// sfdfix on POSIX: the arguments are the bytes of argv, handed on as they are.
#include <csignal>
#include <cstdio>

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

int main(int argc, char** argv) {
  // A reader that goes away (`sfdfix ... | head -1`) must not kill a repair half-way:
  // output then fails quietly and the target is still written whole.
  std::signal(SIGPIPE, SIG_IGN);
  return RunSfdfix(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
