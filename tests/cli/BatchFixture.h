// What the batch tests share: three folders of the test's own, the movies added to
// them with what each target must become, sfdfix --batch run on them, and the lines
// of the three movies most cases use.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "cli/HostFiles.h"
#include "core/TestFiles.h"

namespace fs = std::filesystem;

// Every file under `folder`, by its path inside it, with its bytes; a folder, or
// anything else that is no file (a socket), maps to nothing, so that a file turning
// into a folder or back shows too.
std::map<std::string, std::optional<Bytes>> Snapshot(const fs::path& folder);

#ifdef _WIN32
// The short (8.3) form of `path`, or "" where the file system gives none.
std::string ShortPathOf(const fs::path& path);
#endif

// Three folders whose names hold spaces and letters beyond ASCII. Movies are added
// by each case; `model` holds what each target must become.
class BatchTest : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directory(originals);
    fs::create_directory(downsampled);
  }

  // A movie of both folders: a good original (or one without the marker) and a
  // downsampled file of `size` bytes, each of its own bytes.
  void AddMovie(const std::string& name, size_t size, const std::string& originalName = "",
                bool goodOriginal = true) {
    const uint32_t seed = next_seed++;
    // Larger than its downsampled movie, as an original is: else sfdfix notes a swap.
    const Bytes original = Pattern(std::max<size_t>(15000, size + 1) + seed * 7, seed,
                                   goodOriginal ? MarkerByte : 'X');
    const Bytes body = MoviePattern(size, seed + 1000);
    AddOriginal(originalName.empty() ? name : originalName, original);
    WriteBytes(In(downsampled, name), body);
    model[name] = goodOriginal ? ExpectedTarget(original, body) : Bytes{};
  }
  void AddOriginal(const std::string& name, const Bytes& bytes) {
    WriteNamedFile(originals, name, bytes);
  }

  // The movies of most cases, in the names' sorted order; beside them a file and a
  // folder that are no movies, an original without a movie, and a movie in a
  // subfolder, which is not entered.
  void ThreeMovies() {
    AddMovie("Intro.sfd", SkipSize + 3 * BlockSize + 777);
    AddMovie("Película 02.sfd", SkipSize);
    AddMovie("Фильм 🎬.sfd", 40000);
    WriteBytes(In(downsampled, "notes.txt"), Pattern(100, 9));
    fs::create_directory(downsampled / FromUtf8("Extras.sfd"));
    AddOriginal("Only an original.sfd", Pattern(20000, 8, MarkerByte));
    fs::create_directory(downsampled / "sub");
    WriteBytes(Utf8(downsampled / "sub" / "Deep.sfd"), Pattern(9000, 10));
    AddOriginal("Deep.sfd", Pattern(20000, 11, MarkerByte));
  }

  static std::string In(const fs::path& folder, const std::string& name) {
    return Utf8(folder / FromUtf8(name));
  }

  std::map<std::string, std::string> Placeholders() const {
    std::map<std::string, std::string> values{
        {"{O}", Utf8(originals)},    {"{D}", Utf8(downsampled)},
        {"{T}", Utf8(targets)},      {"{L}", Utf8(dir.path() / "link")},
        {"{/}", kSeparator},         {"{NOPE}", Utf8(dir.path() / FromUtf8("no such ü"))},
        {"{HELD}", HeldElsewhere()}, {"{TOOLARGE}", PALVORIN_REASON(EFBIG, ERROR_DISK_FULL)},
    };
#ifdef _WIN32
    values["{OUP}"] = UpperCase(Utf8(originals));
    values["{OSHORT}"] = ShortPathOf(originals);
#endif
    return values;
  }

  ChildResult Run(std::vector<std::string> args, ChildOptions options = {},
                  const std::string& program = kSfdfix) const {
    const auto values = Placeholders();
    for (auto& arg : args) arg = Replace(arg, values);
    if (options.workingDir.empty()) options.workingDir = Utf8(dir.path());
    return RunChild(program, args, options);
  }

  TempDir dir;
  const fs::path originals = dir.path() / FromUtf8("Originales ñ");
  const fs::path downsampled = dir.path() / FromUtf8("Reducidas 東京");
  const fs::path targets = dir.path() / FromUtf8("Arregladas 🎬");
  std::map<std::string, Bytes> model;
  std::string toHold;                // a file that "another program" holds during the run
  std::optional<SymbolicLink> link;  // gone before the folder it is in
  uint32_t next_seed = 1;
};

inline const std::vector<std::string> kBatch = {"--batch", "{O}", "{D}", "{T}"};
// The line of a movie whose downsampled file is a header alone (SkipSize bytes): fixed,
// with the note that says so. With placeholders.
inline std::string HeaderAloneFixed(const std::string& name, size_t size = SkipSize) {
  return name + ": fixed: " + HeaderAlone("{D}{/}" + name, size);
}
inline const std::string kPeliculaFixed = HeaderAloneFixed("Película 02.sfd");
inline const std::vector<std::string> kThreeFixed = {"Intro.sfd: fixed", kPeliculaFixed,
                                                     "Фильм 🎬.sfd: fixed",
                                                     "3 fixed, 0 rejected, 0 failed, 0 skipped"};
