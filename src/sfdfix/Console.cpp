#include "src/sfdfix/Console.h"

#include <string>

void PrintError(std::string_view message) {
  WriteErr("sfdfix: " + std::string(message) + "\n");
}
