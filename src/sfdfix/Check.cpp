/*
 * Checks repaired movies without changing them, and returns the highest status met. RunCheck takes
 * each path as a file or a folder, and MoviesToCheck lists a folder's movies. CheckFile opens each
 * one and prints what Examined finds in its size, its first byte and the start code of each unit.
 * Verdicts go to the output, while files that cannot be opened or read go to standard error. The
 * bytes of a unit after its start code are not looked at.
 */
#include "src/sfdfix/Check.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/errors/Exceptions.h"
#include "platform/files/FileStream.h"
#include "src/Unit2.h"
#include "src/sfdfix/Console.h"
#include "src/sfdfix/Folders.h"
#include "src/sfdfix/Quoting.h"
#include "src/sfdfix/StartCode.h"
#include "src/sfdfix/Status.h"
#include "src/sfdfix/Tree.h"

namespace {

// What a repaired movie is: MarkerByte first, HeaderSize bytes of header, then whole
// units of BlockSize bytes, each starting with a start code, and the program end code
// alone after the last one at most.
struct CheckVerdict {
  bool whole = false;
  int64_t offset = 0;  // the first byte that is not as it should be
  std::string why;
  // Filled in for the line of a whole movie; the early returns for a bad one leave it at 0.
  int64_t units = 0;
  bool endCode = false;
};

// A read that failed, with the system's code or one of our own.
struct ReadFailed {
  int code;
};

// Reads `count` bytes at `offset`; throws ReadFailed when fewer come.
void ReadAt(TFileStream& stream, int64_t offset, uint8_t* bytes, int32_t count) {
  // A short read need not set a system error; the code is then ReasonEndedEarly, so a failure
  // never carries code 0.
  if (stream.Seek(offset) != offset || stream.Read(bytes, count) != count)
    throw ReadFailed{stream.LastError() != 0 ? stream.LastError() : ReasonEndedEarly};
}

CheckVerdict Examined(TFileStream& stream) {
  const int64_t size = stream.Size();
  CheckVerdict verdict;
  // The size is tested before the first read, which would otherwise throw on an empty file and
  // report a failed read instead of a verdict.
  if (size == 0) return {false, 0, "the file is empty"};
  uint8_t first = 0;
  ReadAt(stream, 0, &first, 1);
  if (first != MarkerByte) return {false, 0, "it does not start with \"S\""};
  if (size < HeaderSize) {
    return {false, size,
            "it ends there, within the 12288 bytes of the header: the file was cut short"};
  }
  // Without this test the loop below would not run at all, and a bare header would pass as whole
  // with 0 units.
  if (size == HeaderSize)
    return {false, size, "nothing follows the header: the movie is a header alone"};
  std::array<uint8_t, StartCodeSize> code{};
  // A file of 16388 bytes has units at 12288 and 14336, then 4 bytes left at 16384. Those pass
  // only as the program end code; any other remainder under 2048 is a cut unit, reported at the
  // offset where it starts.
  for (int64_t offset = HeaderSize; offset < size; offset += BlockSize) {
    const int64_t left = size - offset;
    if (left < BlockSize) {
      if (left == StartCodeSize) {
        ReadAt(stream, offset, code.data(), StartCodeSize);
        if (IsProgramEnd(code.data())) {
          verdict.endCode = true;
          break;
        }
      }
      return {
          false, offset,
          "its last unit holds " + std::to_string(left) + " of 2048 bytes: the file was cut short"};
    }
    ReadAt(stream, offset, code.data(), StartCodeSize);
    if (!IsUnitStart(code.data())) {
      return {false, offset,
              "no start code (00 00 01 and an id from BA to FF) where a unit of 2048 bytes "
              "starts"};
    }
    ++verdict.units;
  }
  verdict.whole = true;
  return verdict;
}

// Checks one file: its line on `output`, or its error on standard error.
int CheckFile(const std::string& shown, const std::string& opened, Output& output) {
  std::optional<TFileStream> stream;
  try {
    // The optional lets this try cover the opening alone, so a stream error from here is always
    // reported as a failed open. The stream closes when the function returns.
    stream.emplace(opened, StreamMode::OpenReadExclusive);
  } catch (const EStreamError& error) {
    // The exception's own refusal text goes first; the system's reason for the code is used when
    // there is none.
    const std::string why = !error.Refusal().empty() ? error.Refusal() : SystemReason(error.Code());
    PrintError("Cannot open file " + QuotedName(shown) + ": " + why);
    return ExitOpenFailed;
  }
  try {
    const CheckVerdict verdict = Examined(*stream);
    if (verdict.whole) {
      output.Write(QuotedName(shown) + ": ok: a header and " + std::to_string(verdict.units) +
                   (verdict.units == 1 ? " unit" : " units") +
                   (verdict.endCode ? ", then the end code\n" : "\n"));
      return ExitSuccess;
    }
    output.Write(QuotedName(shown) + ": bad at byte " + std::to_string(verdict.offset) + ": " +
                 verdict.why + "\n");
    // ExitRejected means the file was read and found bad. A failed read gives ExitOpenFailed, as a
    // failed open does.
    return ExitRejected;
  } catch (const ReadFailed& failed) {
    PrintError("Cannot read file " + QuotedName(shown) + ": " + SystemReason(failed.code));
    return ExitOpenFailed;
  }
}

bool IsMovieName(const std::string& name) {
  static constexpr char kExtension[] = ".sfd";
  // sizeof counts the closing zero, hence the minus one: 4 characters. The size test must come
  // first, since a shorter name would make the subtraction wrap around.
  constexpr size_t length = sizeof kExtension - 1;
  return name.size() >= length && InSmallLetters(name.substr(name.size() - length)) == kExtension;
}

}  // namespace

// Gives names relative to `folder`, which the caller joins to it again. `problem` must come in
// empty, because the recursive way sets it only on failure. The flat way hands back the files
// listed even beside a problem; the recursive way then hands back none.
std::vector<std::string> MoviesToCheck(const std::string& folder, bool recursive,
                                       std::string& problem) {
  std::vector<std::string> movies;
  if (!recursive) {
    FolderListing listing = ListFiles(folder);
    problem = listing.problem;
    std::copy_if(listing.files.begin(), listing.files.end(), std::back_inserter(movies),
                 IsMovieName);
    return movies;
  }
  const TreeListing tree = ListTree(folder);
  if (!tree.problem.empty()) {
    problem = tree.problem;
    return movies;
  }
  for (const TreeFolder& each : tree.folders) {
    for (const std::string& name : each.listing.files) {
      if (!IsMovieName(name)) continue;
      // The folder itself has an empty relative path, so its movies keep their bare names; those
      // below get their folder in front.
      movies.push_back(each.relative.empty() ? name : InFolder(each.relative, name));
    }
  }
  return movies;
}

int RunCheck(const std::vector<std::string>& paths, bool recursive, Output& output) {
  int status = ExitSuccess;
  for (const std::string& path : paths) {
    // A path without an identity here, a missing one included, is treated as a file, and CheckFile
    // reports it if it cannot be opened.
    if (!IdentityOf(path)) {
      status = std::max(status, CheckFile(path, path, output));
      continue;
    }
    std::string problem;
    const std::vector<std::string> movies = MoviesToCheck(path, recursive, problem);
    if (!problem.empty()) {
      // A tree's walk says itself which folder failed, and why.
      PrintError(recursive ? problem : "Cannot read folder " + QuotedName(path) + ": " + problem);
      status = std::max<int>(status, ExitOpenFailed);
    } else if (movies.empty()) {
      PrintError("No movie (.sfd) in folder " + QuotedName(path));
      status = std::max<int>(status, ExitOpenFailed);
    }
    // This runs after a reported problem too: movies that were listed all the same are still
    // checked, and the status can only rise.
    for (const std::string& movie : movies) {
      status = std::max(status, CheckFile(InFolder(path, movie), ListedPath(path, movie), output));
    }
  }
  return status;
}
