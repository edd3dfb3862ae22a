// What both halves of Folders share: the end of a listing, and the case probe's names.
#include <algorithm>
#include <string>
#include <utility>

#include "platform/files/HiddenNames.h"
#include "platform/files/TargetFile.h"
#include "src/sfdfix/Folders.h"

// On a problem the names read so far are dropped, so a partial listing is not handed on as a whole
// one.
FolderListing FinishedListing(FolderListing listing, std::string problem) {
  if (!problem.empty()) {
    FolderListing failed;
    failed.problem = std::move(problem);
    return failed;
  }
  std::sort(listing.files.begin(), listing.files.end());
  std::sort(listing.others.begin(), listing.others.end());
  return listing;
}

std::string ProbeName() {
  // Small letters throughout, so that InCapitals of this name differs from it in case alone.
  return ".sfdfix-case-" + InSmallLetters(UniqueLetters());
}

std::string InCapitals(std::string name) {
  // Bytes outside a to z stay as they are, so UTF-8 letters beyond ASCII pass unchanged.
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

std::string InSmallLetters(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}
