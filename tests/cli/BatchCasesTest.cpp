// sfdfix --batch end to end, as one table of the situations a folder of movies can be
// in: the program run as a process on real folders, with its exit status, its exact
// lines, every target's bytes, and inputs that stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include "platform/system/Descriptor_posix.h"
#endif

#include "cli/BatchFixture.h"
#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "cli/HostFiles.h"
#include "core/TestFiles.h"
#include "platform/files/FileHandle.h"

namespace {

#ifndef _WIN32
// A socket bound at `path`, which stays there as a name once it is closed; false where
// none can be made.
bool MakeSocket(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  if (name.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return socket.Get() >= 0 &&
         ::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}
#endif

// What a case leaves in TARGETS, file by file.
enum class After { Repaired, Empty, Incomplete, Untouched };

struct BatchCase {
  const char* name;
  std::function<void(BatchTest&)> setup;
  std::vector<std::string> args;  // with placeholders
  int status;
  std::vector<std::string> out;  // in this order; after --jobs, in any order but the total
  std::string err = "";          // with placeholders
  // Every file that TARGETS holds afterwards; with none, TARGETS is left as it was.
  std::map<std::string, After> targets = {};
  int64_t fileSizeLimit = -1;  // POSIX: the largest file the program may write
  const char* workIn = "";     // a placeholder of the working folder, if not the test's
  bool hooked = false;         // run the test build of sfdfix (SfdfixHooks.cpp)
  friend std::ostream& operator<<(std::ostream& os, const BatchCase& c) { return os << c.name; }
};

class FolderCaseTest : public BatchTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(FolderCaseTest, StatusLinesTargetsAndUntouchedInputs) {
  const BatchCase& c = GetParam();
  c.setup(*this);
  if (IsSkipped()) return;
  const auto originalsBefore = Snapshot(originals);
  const auto downsampledBefore = Snapshot(downsampled);
  const bool targetsBefore = fs::exists(targets);
  const auto targetsSnapshot = targetsBefore ? Snapshot(targets) : decltype(Snapshot(targets)){};

  ChildOptions options;
  options.fileSizeLimit = c.fileSizeLimit;
  if (*c.workIn != '\0') options.workingDir = Replace(c.workIn, Placeholders());
  std::optional<FileHandle> held;
  if (!toHold.empty()) held = FileHandle::OpenInput(toHold);
  const ChildResult result = Run(c.args, options, c.hooked ? SFDFIX_HOOKED_EXE : kSfdfix);
  held.reset();

  std::vector<std::string> expectedOut;
  for (const auto& line : c.out) expectedOut.push_back(Replace(line, Placeholders()));

  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.err, Replace(c.err, Placeholders()));
  const bool anyOrder = std::any_of(c.args.begin(), c.args.end(), [](const std::string& arg) {
    return arg.rfind("--jobs", 0) == 0 || arg.rfind("-j", 0) == 0;
  });
  if (anyOrder && !expectedOut.empty()) {
    // Whole lines, one per movie, in the order they ended; the total comes last.
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = result.out.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(result.out.substr(at, end - at));
    ASSERT_FALSE(lines.empty()) << result.out;
    EXPECT_EQ(lines.back(), expectedOut.back());
    EXPECT_EQ(std::multiset<std::string>(lines.begin(), lines.end() - 1),
              std::multiset<std::string>(expectedOut.begin(), expectedOut.end() - 1));
    EXPECT_EQ(result.out, Lines(lines)) << "a line was not ended";
  } else {
    EXPECT_EQ(result.out, Lines(expectedOut));
  }

  if (c.targets.empty()) {
    EXPECT_EQ(fs::exists(targets), targetsBefore);
    if (targetsBefore) {
      EXPECT_EQ(Snapshot(targets), targetsSnapshot) << "TARGETS was changed";
    }
  } else {
    std::set<std::string> expectedNames;
    for (const auto& [name, after] : c.targets) expectedNames.insert(name);
    ASSERT_TRUE(fs::is_directory(targets));
    EXPECT_EQ(NamesIn(targets), expectedNames);
    for (const auto& [name, after] : c.targets) {
      const std::string path = In(targets, name);
      if (!fs::exists(FromUtf8(path))) continue;
      const Bytes bytes = ReadBytes(path);
      switch (after) {
        case After::Repaired:
          EXPECT_TRUE(bytes == model.at(name)) << name << " is not the repaired movie";
          break;
        case After::Empty:
          EXPECT_TRUE(bytes.empty()) << name << " holds " << bytes.size() << " bytes";
          break;
        case After::Incomplete: {
          const Bytes& whole = model.at(name);
          EXPECT_LT(bytes.size(), whole.size()) << name;
          EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), whole.begin()))
              << name << " is not the part written so far";
          break;
        }
        case After::Untouched:
          EXPECT_TRUE(targetsSnapshot.count(name) != 0 && bytes == *targetsSnapshot.at(name))
              << name << " was changed";
          break;
      }
    }
  }
  EXPECT_EQ(Snapshot(originals), originalsBefore) << "ORIGINALS was changed";
  EXPECT_EQ(Snapshot(downsampled), downsampledBefore) << "DOWNSAMPLED was changed";
}

const std::map<std::string, After> kThreeRepaired = {{"Intro.sfd", After::Repaired},
                                                     {"Película 02.sfd", After::Repaired},
                                                     {"Фильм 🎬.sfd", After::Repaired}};

std::map<std::string, After> With(std::map<std::string, After> targets,
                                  const std::map<std::string, After>& more) {
  for (const auto& [name, after] : more) targets[name] = after;
  return targets;
}

std::string SameFolder(const std::string& targets, const std::string& inputs) {
  return "sfdfix: TARGETS \"" + targets + "\" is the same folder as " + inputs +
         "; nothing was written\n";
}

enum class Link { Symbolic, Hard };

// The three movies, with the target of `refused` made beforehand a link or a hard
// link to the input `input` of another movie, in `folder`.
BatchCase TargetIsAnInput(const char* caseName, Link link, const fs::path BatchTest::*folder,
                          const std::string& input, const std::string& refused) {
  const std::string words = folder == &BatchTest::originals
                                ? "the original {O}{/}" + input
                                : "the downsampled movie {D}{/}" + input;
  const auto setup = [=](BatchTest& t) {
    t.ThreeMovies();
    fs::create_directory(t.targets);
    const fs::path from = t.targets / FromUtf8(refused);
    const fs::path to = t.*folder / FromUtf8(input);
    if (link == Link::Hard) {
      fs::create_hard_link(to, from);
      return;
    }
    t.link.emplace(from, to);
    if (!t.link->Made()) GTEST_SKIP() << "this system makes no file links";
  };
  std::vector<std::string> out;
  for (const std::string& line : kThreeFixed) {
    const std::string name = line.substr(0, line.find(": fixed"));
    out.push_back(name == refused ? name + ": failed: Cannot create file {T}{/}" + name +
                                        ": the same file as " + words
                                  : line);
  }
  out.back() = "2 fixed, 0 rejected, 1 failed, 0 skipped";
  return {caseName, setup, kBatch, 3, out, "", With(kThreeRepaired, {{refused, After::Untouched}})};
}

// The three movies, with TARGETS holding Intro.sfd and, as a hard link to it,
// Película 02.sfd: one file by two names.
BatchCase HardLinkedTargets(const char* caseName, const char* jobs) {
  return {caseName,
          [](BatchTest& t) {
            t.ThreeMovies();
            fs::create_directory(t.targets);
            WriteBytes(t.In(t.targets, "Intro.sfd"), Pattern(30000, 90));
            fs::create_hard_link(t.targets / "Intro.sfd", t.targets / FromUtf8("Película 02.sfd"));
          },
          {"--batch", "--jobs", jobs, "{O}", "{D}", "{T}"},
          3,
          {"Intro.sfd: fixed",
           "Película 02.sfd: failed: Cannot create file {T}{/}Película 02.sfd: the same target as "
           "Intro.sfd",
           "Фильм 🎬.sfd: fixed", "2 fixed, 0 rejected, 1 failed, 0 skipped"},
          "",
          {{"Intro.sfd", After::Repaired},
           {"Película 02.sfd", After::Untouched},
           {"Фильм 🎬.sfd", After::Repaired}}};
}

// The situations a folder of movies can be in.
const BatchCase kFolderCases[] = {
    {"FixesEveryMovie",
     [](BatchTest& t) {
       t.ThreeMovies();
       fs::create_directory(t.targets);
     },
     kBatch, 0, kThreeFixed, "", kThreeRepaired},
    {"CreatesAMissingTargets", [](BatchTest& t) { t.ThreeMovies(); }, kBatch, 0, kThreeFixed, "",
     kThreeRepaired},
    {"TargetsWithAMissingParent",
     [](BatchTest& t) { t.ThreeMovies(); },
     {"--batch", "{O}", "{D}", "{T}{/}inner"},
     3,
     {},
     "sfdfix: Cannot create folder {T}{/}inner: its parent folder does not exist\n"},
    {"ReplacesAnExistingTargetAndLeavesOtherFiles",
     [](BatchTest& t) {
       t.ThreeMovies();
       fs::create_directory(t.targets);
       WriteBytes(t.In(t.targets, "Intro.sfd"), Pattern(70000, 50));
       WriteBytes(t.In(t.targets, "keep.txt"), Pattern(10, 51));
     },
     kBatch, 0, kThreeFixed, "", With(kThreeRepaired, {{"keep.txt", After::Untouched}})},
    {"OneRejectedOriginalAmongGoodOnes",
     [](BatchTest& t) {
       t.ThreeMovies();
       t.AddMovie("Logo.sfd", 30000, "", false);
     },
     kBatch,
     1,
     {"Intro.sfd: fixed", "Logo.sfd: rejected: The SFD file its not correct.", kPeliculaFixed,
      "Фильм 🎬.sfd: fixed", "3 fixed, 1 rejected, 0 failed, 0 skipped"},
     "",
     kThreeRepaired},
    {"AnOriginalMissingForOneMovie",
     [](BatchTest& t) {
       t.ThreeMovies();
       WriteBytes(t.In(t.downsampled, "Ending.sfd"), Pattern(9000, 60));
     },
     kBatch,
     3,
     {"Ending.sfd: skipped: no original named Ending.sfd", "Intro.sfd: fixed", kPeliculaFixed,
      "Фильм 🎬.sfd: fixed", "3 fixed, 0 rejected, 0 failed, 1 skipped"},
     "",
     kThreeRepaired},
    {"NamesThatDifferInCaseOnly",
     [](BatchTest& t) {
       t.ThreeMovies();
       t.AddMovie("Título.sfd", 20000, "TÍTULO.SFD");
       t.AddMovie("CREDITS.SFD", 20000, "credits.sfd");
     },
     kBatch,
     0,
     {"CREDITS.SFD: fixed", "Intro.sfd: fixed", kPeliculaFixed, "Título.sfd: fixed",
      "Фильм 🎬.sfd: fixed", "5 fixed, 0 rejected, 0 failed, 0 skipped"},
     "",
     With(kThreeRepaired, {{"Título.sfd", After::Repaired}, {"CREDITS.SFD", After::Repaired}})},
    // Two originals equal to the movie's name but for case: which was meant is not
    // known. One of exactly the movie's name is the namesake, whatever else there is.
    {"AClashOfTwoNamesEqualButForCase",
     [](BatchTest& t) {
       t.ThreeMovies();
       t.AddOriginal("Fin.sfd", Pattern(20000, 70, MarkerByte));
       t.AddOriginal("FIN.SFD", Pattern(20000, 71, MarkerByte));
       WriteBytes(t.In(t.downsampled, "fin.sfd"), Pattern(9000, 72));
       t.AddOriginal("LOGO.sfd", Pattern(20000, 73, MarkerByte));
       t.AddMovie("Logo.sfd", 20000);
       if (NamesIn(t.originals).count("FIN.SFD") == 0 || NamesIn(t.originals).count("Fin.sfd") == 0)
         GTEST_SKIP() << "this file system keeps one name of two that differ in case only";
     },
     kBatch,
     3,
     {"Intro.sfd: fixed", "Logo.sfd: fixed", kPeliculaFixed,
      "fin.sfd: skipped: more than one original named fin.sfd but for case: FIN.SFD Fin.sfd",
      "Фильм 🎬.sfd: fixed", "4 fixed, 0 rejected, 0 failed, 1 skipped"},
     "",
     With(kThreeRepaired, {{"Logo.sfd", After::Repaired}})},
    // TARGETS that is an input under another name: refused before anything is written.
    {"TargetsIsOriginalsByASecondSpelling",
     [](BatchTest& t) { t.ThreeMovies(); },
     {"--batch", "{O}", "{D}", "{D}{/}..{/}Originales ñ{/}."},
     2,
     {},
     SameFolder("{D}{/}..{/}Originales ñ{/}.", "ORIGINALS \"{O}\"")},
    {"TargetsIsDownsampledAsDot",
     [](BatchTest& t) { t.ThreeMovies(); },
     {"--batch", "{O}", "{D}", "."},
     2,
     {},
     SameFolder(".", "DOWNSAMPLED \"{D}\""),
     {},
     -1,
     "{D}"},
    {"TargetsIsDownsampledByALink",
     [](BatchTest& t) {
       t.ThreeMovies();
       t.link.emplace(t.dir.path() / "link", t.downsampled);
       if (!t.link->Made()) GTEST_SKIP() << "this system makes no folder links";
     },
     {"--batch", "{O}", "{D}", "{L}"},
     2,
     {},
     SameFolder("{L}", "DOWNSAMPLED \"{D}\"")},
    {"TargetsIsBothInputs",
     [](BatchTest& t) { t.ThreeMovies(); },
     {"--batch", "{O}", "{O}", "{O}{/}"},
     2,
     {},
     SameFolder("{O}{/}", "ORIGINALS \"{O}\" and DOWNSAMPLED \"{O}\"")},
    // DOWNSAMPLED that is ORIGINALS: each movie would be its own original.
    {"DownsampledIsOriginals",
     [](BatchTest& t) { t.ThreeMovies(); },
     {"--batch", "{O}", "{O}", "{T}"},
     2,
     {},
     "sfdfix: DOWNSAMPLED \"{O}\" is the same folder as ORIGINALS \"{O}\"; nothing was written\n"},
    {"DownsampledIsOriginalsByALink",
     [](BatchTest& t) {
       t.ThreeMovies();
       t.link.emplace(t.dir.path() / "link", t.originals);
       if (!t.link->Made()) GTEST_SKIP() << "this system makes no folder links";
     },
     {"--batch", "{O}", "{L}", "{T}"},
     2,
     {},
     "sfdfix: DOWNSAMPLED \"{L}\" is the same folder as ORIGINALS \"{O}\"; nothing was written\n"},
#ifdef _WIN32
    {"TargetsIsOriginalsInAnotherCase",
     [](BatchTest& t) { t.ThreeMovies(); },
     {"--batch", "{O}", "{D}", "{OUP}"},
     2,
     {},
     SameFolder("{OUP}", "ORIGINALS \"{O}\"")},
    {"TargetsIsOriginalsByItsShortName",
     [](BatchTest& t) {
       t.ThreeMovies();
       const std::string shortPath = ShortPathOf(t.originals);
       if (shortPath.empty() || shortPath == Utf8(t.originals))
         GTEST_SKIP() << "this file system gives no short names";
     },
     {"--batch", "{O}", "{D}", "{OSHORT}"},
     2,
     {},
     SameFolder("{OSHORT}", "ORIGINALS \"{O}\"")},
#endif
    // A movie that another program holds is refused at its open; the rest go on.
    {"ADownsampledFileHeldByAnotherProgram",
     [](BatchTest& t) {
       t.ThreeMovies();
       t.toHold = t.In(t.downsampled, "Película 02.sfd");
     },
     kBatch,
     3,
     {"Intro.sfd: fixed", "Película 02.sfd: failed: Cannot open file {D}{/}Película 02.sfd: {HELD}",
      "Фильм 🎬.sfd: fixed", "2 fixed, 0 rejected, 1 failed, 0 skipped"},
     "",
     {{"Intro.sfd", After::Repaired}, {"Фильм 🎬.sfd", After::Repaired}}},
    // A target that is another movie's input under a second name would be created
    // over that input: it is refused as a target that cannot be created, the input
    // stays as it was and the other movies are fixed.
    TargetIsAnInput("ATargetLinkedToAnotherMoviesDownsampledFile", Link::Symbolic,
                    &BatchTest::downsampled, "Фильм 🎬.sfd", "Intro.sfd"),
    TargetIsAnInput("ATargetHardLinkedToAnotherMoviesDownsampledFile", Link::Hard,
                    &BatchTest::downsampled, "Фильм 🎬.sfd", "Intro.sfd"),
    TargetIsAnInput("ATargetLinkedToAnotherMoviesOriginal", Link::Symbolic, &BatchTest::originals,
                    "Intro.sfd", "Фильм 🎬.sfd"),
    TargetIsAnInput("ATargetHardLinkedToAnotherMoviesOriginal", Link::Hard, &BatchTest::originals,
                    "Intro.sfd", "Película 02.sfd"),
    {"FourJobsOnManyMovies",
     [](BatchTest& t) {
       for (int i = 1; i <= 24; ++i) {
         const std::string name = "Movie " + std::to_string(100 + i).substr(1) + ".sfd";
         t.AddMovie(name, static_cast<size_t>(SkipSize - 100 + i * 9001));
       }
     },
     {"--batch", "--jobs", "4", "{O}", "{D}", "{T}"},
     0,
     [] {
       std::vector<std::string> lines;
       for (int i = 1; i <= 24; ++i)
         lines.push_back("Movie " + std::to_string(100 + i).substr(1) + ".sfd: fixed");
       lines.push_back("24 fixed, 0 rejected, 0 failed, 0 skipped");
       return lines;
     }(),
     "",
     [] {
       std::map<std::string, After> targets;
       for (int i = 1; i <= 24; ++i)
         targets["Movie " + std::to_string(100 + i).substr(1) + ".sfd"] = After::Repaired;
       return targets;
     }()},
    // One worker's streams keep their buffers from movie to movie: the short movies that
    // follow a long one get none of its bytes, at their ends nor past them.
    {"ShortMoviesRightAfterALongOneInOneWorker",
     [](BatchTest& t) {
       t.AddMovie("A long.sfd", 3 * 1024 * 1024 + 777);
       t.AddMovie("B short.sfd", SkipSize + 100);
       t.AddMovie("C no body.sfd", SkipSize - 1);
     },
     kBatch,
     0,
     {"A long.sfd: fixed", "B short.sfd: fixed", HeaderAloneFixed("C no body.sfd", SkipSize - 1),
      "3 fixed, 0 rejected, 0 failed, 0 skipped"},
     "",
     {{"A long.sfd", After::Repaired},
      {"B short.sfd", After::Repaired},
      {"C no body.sfd", After::Repaired}}},
    {"FourJobsEndWithTheHighestStatus",
     [](BatchTest& t) {
       t.ThreeMovies();
       t.AddMovie("Logo.sfd", 30000, "", false);
       WriteBytes(t.In(t.downsampled, "Ending.sfd"), Pattern(9000, 60));
     },
     {"--batch", "--jobs", "4", "{O}", "{D}", "{T}"},
     3,
     {"Ending.sfd: skipped: no original named Ending.sfd", "Intro.sfd: fixed",
      "Logo.sfd: rejected: The SFD file its not correct.", kPeliculaFixed, "Фильм 🎬.sfd: fixed",
      "3 fixed, 1 rejected, 0 failed, 1 skipped"},
     "",
     kThreeRepaired},
#ifndef _WIN32
    // A write that fails while copying: the movie's own status, 4, is the highest.
    {"AWriteThatFailsWhileCopying",
     [](BatchTest& t) { t.ThreeMovies(); },
     kBatch,
     4,
     {"Intro.sfd: fixed", kPeliculaFixed,
      "Фильм 🎬.sfd: failed: Cannot write file {T}{/}Фильм 🎬.sfd: {TOOLARGE}",
      "2 fixed, 0 rejected, 1 failed, 0 skipped"},
     "",
     {{"Intro.sfd", After::Repaired}, {"Película 02.sfd", After::Repaired}},
     HeaderSize + 8 * BlockSize},
#endif
    // The forms of --jobs that users type.
    {"JobsAsDashJ",
     [](BatchTest& t) { t.ThreeMovies(); },
     {"--batch", "-j", "2", "{O}", "{D}", "{T}"},
     0,
     kThreeFixed,
     "",
     kThreeRepaired},
    {"JobsAsDashJGlued",
     [](BatchTest& t) { t.ThreeMovies(); },
     {"--batch", "-j3", "{O}", "{D}", "{T}"},
     0,
     kThreeFixed,
     "",
     kThreeRepaired},
    {"JobsWithEquals",
     [](BatchTest& t) { t.ThreeMovies(); },
     {"--batch", "--jobs=2", "{O}", "{D}", "{T}"},
     0,
     kThreeFixed,
     "",
     kThreeRepaired},
    // Two targets that are one file: the first in the names' order is written, the
    // other fails, with one job or several.
    HardLinkedTargets("HardLinkedTargetsOneJob", "1"),
    HardLinkedTargets("HardLinkedTargetsThreeJobs", "3"),
    // Two movies that read one original: never at the same time, so both are fixed.
    {"HardLinkedOriginalsThreeJobs",
     [](BatchTest& t) {
       t.ThreeMovies();
       const fs::path shared = t.originals / FromUtf8("Película 02.sfd");
       fs::remove(shared);
       fs::create_hard_link(t.originals / "Intro.sfd", shared);
       t.model["Película 02.sfd"] = ExpectedTarget(
           ReadBytes(Utf8(shared)), ReadBytes(t.In(t.downsampled, "Película 02.sfd")));
     },
     {"--batch", "--jobs", "3", "{O}", "{D}", "{T}"},
     0,
     kThreeFixed,
     "",
     kThreeRepaired},
#ifndef _WIN32
    // The flush of one finished movie fails while others wait to be put in place with
    // it: that movie's write error and its old target, the others fixed.
    {"AFlushThatFailsAmongMoviesThatWait",
     [](BatchTest& t) {
       t.ThreeMovies();
       t.AddMovie("c-hidden-first-its-flush-breaks.sfd", 30000);
       fs::create_directory(t.targets);
       WriteBytes(BatchTest::In(t.targets, "c-hidden-first-its-flush-breaks.sfd"),
                  Pattern(5000, 77));
     },
     kBatch,
     4,
     {"Intro.sfd: fixed", kPeliculaFixed,
      "c-hidden-first-its-flush-breaks.sfd: failed: Cannot write file "
      "{T}{/}c-hidden-first-its-flush-breaks.sfd: Input/output error",
      "Фильм 🎬.sfd: fixed", "3 fixed, 0 rejected, 1 failed, 0 skipped"},
     "",
     {{"Intro.sfd", After::Repaired},
      {"Película 02.sfd", After::Repaired},
      {"c-hidden-first-its-flush-breaks.sfd", After::Untouched},
      {"Фильм 🎬.sfd", After::Repaired}},
     -1,
     "",
     true},
    {"AFlushThatFailsAmongMoviesThatWaitInTwoJobs",
     [](BatchTest& t) {
       t.ThreeMovies();
       t.AddMovie("c-hidden-first-its-flush-breaks.sfd", 30000);
       fs::create_directory(t.targets);
       WriteBytes(BatchTest::In(t.targets, "c-hidden-first-its-flush-breaks.sfd"),
                  Pattern(5000, 77));
     },
     {"--batch", "--jobs", "2", "{O}", "{D}", "{T}"},
     4,
     {"Intro.sfd: fixed", kPeliculaFixed,
      "c-hidden-first-its-flush-breaks.sfd: failed: Cannot write file "
      "{T}{/}c-hidden-first-its-flush-breaks.sfd: Input/output error",
      "Фильм 🎬.sfd: fixed", "3 fixed, 0 rejected, 1 failed, 0 skipped"},
     "",
     {{"Intro.sfd", After::Repaired},
      {"Película 02.sfd", After::Repaired},
      {"c-hidden-first-its-flush-breaks.sfd", After::Untouched},
      {"Фильм 🎬.sfd", After::Repaired}},
     -1,
     "",
     true},
    // The movies put in place together share one sync of their folder: when it fails,
    // none of them is known to be on the disk, each says so, and each target holds its
    // whole repair.
    {"AFolderSyncThatFailsForMoviesPutInPlaceTogether",
     [](BatchTest& t) {
       t.ThreeMovies();
       t.AddMovie("c-folder-sync-fails.sfd", 30000);
     },
     kBatch,
     7,
     {"Intro.sfd: failed: Cannot write file {T}{/}Intro.sfd: Input/output error; "
      "{T}{/}Intro.sfd holds the whole repair, but it is not known to be on the disk",
      "Película 02.sfd: failed: Cannot write file {T}{/}Película 02.sfd: Input/output error; "
      "{T}{/}Película 02.sfd holds the whole repair, but it is not known to be on the disk",
      "c-folder-sync-fails.sfd: failed: Cannot write file {T}{/}c-folder-sync-fails.sfd: "
      "Input/output error; {T}{/}c-folder-sync-fails.sfd holds the whole repair, but it is "
      "not known to be on the disk",
      "Фильм 🎬.sfd: failed: Cannot write file {T}{/}Фильм 🎬.sfd: Input/output error; "
      "{T}{/}Фильм 🎬.sfd holds the whole repair, but it is not known to be on the disk",
      "0 fixed, 0 rejected, 4 failed, 0 skipped"},
     "",
     {{"Intro.sfd", After::Repaired},
      {"Película 02.sfd", After::Repaired},
      {"c-folder-sync-fails.sfd", After::Repaired},
      {"Фильм 🎬.sfd", After::Repaired}},
     -1,
     "",
     true},
#endif
    // Something unforeseen in one movie's job (the test build's name makes it throw):
    // that movie fails with status 5, the others are fixed.
    {"AMovieWhoseJobThrows",
     [](BatchTest& t) {
       t.ThreeMovies();
       t.AddMovie("throw-here.sfd", 20000);
     },
     kBatch,
     5,
     {"Intro.sfd: fixed", kPeliculaFixed, "throw-here.sfd: failed: internal error: injected fault",
      "Фильм 🎬.sfd: fixed", "3 fixed, 0 rejected, 1 failed, 0 skipped"},
     "",
     kThreeRepaired,
     -1,
     "",
     true},
#ifdef _WIN32
    // Names equal but for case, where TARGETS ignores case (always under Wine): the
    // first is written, the other is told why not.
    {"DownsampledNamesEqualButForCase",
     [](BatchTest& t) {
       t.ThreeMovies();
       WriteNamedFile(t.downsampled, "intro.sfd", MoviePattern(20000, 80));
       WriteNamedFile(t.originals, "intro.sfd", Pattern(30000, 81, MarkerByte));
       if (NamesIn(t.downsampled).count("intro.sfd") == 0)
         GTEST_SKIP() << "the host could not make a second name";
     },
     kBatch,
     3,
     {"Intro.sfd: fixed", kPeliculaFixed,
      "intro.sfd: failed: Cannot create file {T}{/}intro.sfd: the same target as Intro.sfd",
      "Фильм 🎬.sfd: fixed", "3 fixed, 0 rejected, 1 failed, 0 skipped"},
     "",
     kThreeRepaired},
#else
    // A name with control characters is quoted as ls quotes it: one movie, one line.
    {"NamesWithControlCharactersAreQuoted",
     [](BatchTest& t) {
       t.AddMovie("fake.sfd: fixed\nx.sfd", 20000);
       t.AddMovie("\033[31mred.sfd", 20000, "", false);
     },
     kBatch,
     1,
     {"''$'\\033''[31mred.sfd': rejected: The SFD file its not correct.",
      "'fake.sfd: fixed'$'\\n''x.sfd': fixed", "1 fixed, 1 rejected, 0 failed, 0 skipped"},
     "",
     {{"fake.sfd: fixed\nx.sfd", After::Repaired}}},
#endif
    // Every byte that is no printable UTF-8 is quoted as ls quotes it: a C1 control,
    // the line separator, and on POSIX, where a name is bytes, a lone byte and the
    // start of a sequence that breaks off.
    {"NamesThatAreNoPrintableUtf8AreQuoted",
     [](BatchTest& t) {
       t.AddMovie(
           "a\xC2\x9B"
           "b.sfd",
           20000);
       t.AddMovie(
           "a\xE2\x80\xA8"
           "b.sfd",
           20000, "", false);
#ifndef _WIN32
       t.AddMovie(
           "x\x9B"
           "y.sfd",
           20000);
       t.AddMovie("caf\xE9.sfd", 20000);
       t.AddMovie("\xE2\x80.sfd", 20000);
#endif
     },
     kBatch,
     1,
     {"'a'$'\\302\\233''b.sfd': fixed",
      "'a'$'\\342\\200\\250''b.sfd': rejected: The SFD file its not correct.",
#ifndef _WIN32
      "'caf'$'\\351''.sfd': fixed", "'x'$'\\233''y.sfd': fixed", "''$'\\342\\200''.sfd': fixed",
      "4 fixed, 1 rejected, 0 failed, 0 skipped"},
#else
      "1 fixed, 1 rejected, 0 failed, 0 skipped"},
#endif
     "",
     {
         {"a\xC2\x9B"
          "b.sfd",
          After::Repaired},
#ifndef _WIN32
         {"x\x9B"
          "y.sfd",
          After::Repaired},
         {"caf\xE9.sfd", After::Repaired},
         {"\xE2\x80.sfd", After::Repaired},
#endif
     }},
    // A namesake that is there but is no file: a folder, another case of one, a socket.
    {"AnOriginalThatIsNoFile",
     [](BatchTest& t) {
       t.ThreeMovies();
       for (const char* name : {"Folder.sfd", "other.sfd", "Socket.sfd"})
         WriteBytes(t.In(t.downsampled, name), Pattern(9000, 61));
       fs::create_directory(t.originals / "Folder.sfd");
       fs::create_directory(t.originals / "OTHER.SFD");
#ifndef _WIN32
       if (!MakeSocket(t.originals / "Socket.sfd")) GTEST_SKIP() << "no socket can be made here";
#else
       fs::create_directory(t.originals / "Socket.sfd");
#endif
     },
     kBatch,
     3,
     {"Folder.sfd: skipped: {O}{/}Folder.sfd is not a file", "Intro.sfd: fixed", kPeliculaFixed,
      "Socket.sfd: skipped: {O}{/}Socket.sfd is not a file",
      "other.sfd: skipped: {O}{/}OTHER.SFD is not a file", "Фильм 🎬.sfd: fixed",
      "3 fixed, 0 rejected, 0 failed, 3 skipped"},
     "",
     kThreeRepaired},
    // Folders that are not there to be read.
    {"OriginalsMissing",
     [](BatchTest& t) { t.ThreeMovies(); },
     {"--batch", "{NOPE}", "{D}", "{T}"},
     3,
     {},
     "sfdfix: Cannot read folder {NOPE}: it does not exist\n"},
    {"DownsampledIsAFile",
     [](BatchTest& t) { t.ThreeMovies(); },
     {"--batch", "{O}", "{O}{/}Intro.sfd", "{T}"},
     3,
     {},
     "sfdfix: Cannot read folder {O}{/}Intro.sfd: it is not a folder\n"},
    {"NoMovieAtAll",
     [](BatchTest& t) {
       t.AddOriginal("Intro.sfd", Pattern(20000, 1, MarkerByte));
       WriteBytes(t.In(t.downsampled, "notes.txt"), Pattern(100, 9));
       fs::create_directory(t.downsampled / FromUtf8("Extras.sfd"));
     },
     kBatch,
     3,
     {},
     "sfdfix: No movie (.sfd) in folder {D}\n"},
    // Wrong command lines: nothing is read or written.
    {"JobsZero",
     [](BatchTest& t) { t.ThreeMovies(); },
     {"--batch", "--jobs", "0", "{O}", "{D}", "{T}"},
     2,
     {},
     UsageError("option '--jobs' takes a number from 1 to 999999999, not '0'")},
    {"JobsNotANumber",
     [](BatchTest& t) { t.ThreeMovies(); },
     {"--batch", "--jobs", "4x", "{O}", "{D}", "{T}"},
     2,
     {},
     UsageError("option '--jobs' takes a number from 1 to 999999999, not '4x'")},
    {"JobsNegative",
     [](BatchTest& t) { t.ThreeMovies(); },
     {"--batch", "{O}", "{D}", "{T}", "--jobs", "-2"},
     2,
     {},
     UsageError("option '--jobs' takes a number from 1 to 999999999, not '-2'")},
    {"JobsWithoutItsNumber",
     [](BatchTest& t) { t.ThreeMovies(); },
     {"--batch", "{O}", "{D}", "{T}", "--jobs"},
     2,
     {},
     UsageError("option '--jobs' needs a number")},
    {"JobsWithoutBatch",
     [](BatchTest& t) { t.ThreeMovies(); },
     {"--jobs", "2", "{O}", "{D}", "{T}"},
     2,
     {},
     UsageError("option '--jobs' goes with '--batch'")},
    {"TwoFolders",
     [](BatchTest& t) { t.ThreeMovies(); },
     {"--batch", "{O}", "{D}"},
     2,
     {},
     UsageError("expected 3 folders (ORIGINALS DOWNSAMPLED TARGETS), got 2")},
};

INSTANTIATE_TEST_SUITE_P(Batch, FolderCaseTest, ::testing::ValuesIn(kFolderCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
