// What both halves of Folders share: the case probe's names.
#include <string>

#include "platform/TargetFile.h"
#include "src/sfdfix/Folders.h"

std::string ProbeName() {
  std::string letters = UniqueLetters();
  for (char& c : letters)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ".sfdfix-case-" + letters;
}

std::string InCapitals(std::string name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}
