// What both halves of Folders share: the case probe's names.
#include <string>

#include "platform/TargetFile.h"
#include "src/sfdfix/Folders.h"

std::string ProbeName() {
  return ".sfdfix-case-" + InSmallLetters(UniqueLetters());
}

std::string InCapitals(std::string name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

std::string InSmallLetters(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}
