// sfdfix on POSIX: the arguments are the bytes of argv, handed on as they are.
#include <string>
#include <vector>

#include "src/sfdfix/Console.h"
#include "src/sfdfix/Sfdfix.h"

int main(int argc, char** argv) {
  PrepareConsole();
  return RunSfdfix(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
