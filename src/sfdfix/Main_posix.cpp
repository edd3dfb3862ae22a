// sfdfix on POSIX: the arguments are the bytes of argv, handed on as they are.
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
  return RunSfdfix(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
