// sfdfix --batch end to end: the program run as a process on real folders, with its
// exit status, its exact lines, every target's bytes, and inputs that stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#ifndef _WIN32
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include "platform/system/Descriptor_posix.h"
#endif

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "cli/HostFiles.h"
#include "core/TestFiles.h"
#include "platform/files/FileHandle.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/system/Handles_win.h"

#include "platform/system/Utf_win.h"
#endif

namespace fs = std::filesystem;

namespace {

// Every file under `folder`, by its path inside it, with its bytes; a folder, or
// anything else that is no file (a socket), maps to nothing, so that a file turning
// into a folder or back shows too.
std::map<std::string, std::optional<Bytes>> Snapshot(const fs::path& folder) {
  std::map<std::string, std::optional<Bytes>> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Lexically: a link inside is named by its own name, not by what it leads to.
    const std::string inside = Utf8(entry.path().lexically_relative(folder));
    if (!entry.is_regular_file())
      contents[inside] = std::nullopt;
    else
      contents[inside] = ReadBytes(Utf8(entry.path()));
  }
  return contents;
}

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

#ifdef _WIN32
std::string ShortPathOf(const fs::path& path) {
  wchar_t shortPath[MAX_PATH];
  const DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
  return length > 0 && length < MAX_PATH ? Narrow(shortPath) : std::string();
}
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

const std::vector<std::string> kBatch = {"--batch", "{O}", "{D}", "{T}"};
// The line of a movie whose downsampled file is a header alone (SkipSize bytes): fixed,
// with the note that says so. With placeholders.
std::string HeaderAloneFixed(const std::string& name, size_t size = SkipSize) {
  return name + ": fixed: " + HeaderAlone("{D}{/}" + name, size);
}
const std::string kPeliculaFixed = HeaderAloneFixed("Película 02.sfd");
const std::vector<std::string> kThreeFixed = {"Intro.sfd: fixed", kPeliculaFixed,
                                              "Фильм 🎬.sfd: fixed",
                                              "3 fixed, 0 rejected, 0 failed, 0 skipped"};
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
// Something unforeseen in one movie's job (the test build's name makes it throw):
// that movie fails with status 5, the others are fixed.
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

// Batch after batch over the same inputs, some of them aimed at the inputs
// themselves: not one byte of an original or a downsampled movie changes.
TEST_F(BatchTest, InputsAreByteForByteUnchangedAfterEveryBatch) {
  ThreeMovies();
  AddMovie("Logo.sfd", 30000, "", false);
  WriteBytes(In(downsampled, "Ending.sfd"), Pattern(9000, 60));
  fs::create_directory(targets);
  // A target that is a second name of its own movie's downsampled file.
  fs::create_hard_link(downsampled / FromUtf8("Intro.sfd"), targets / FromUtf8("Intro.sfd"));
  const auto originalsBefore = Snapshot(originals);
  const auto downsampledBefore = Snapshot(downsampled);

  const std::vector<std::vector<std::string>> batches = {
      kBatch,
      kBatch,
      {"--batch", "--jobs", "4", "{O}", "{D}", "{T}"},
      {"--batch", "--jobs", "4", "{O}", "{D}", "{O}"},
      {"--batch", "{O}", "{D}", "{D}{/}."},
      // Each movie's original and downsampled file are then one file.
      {"--batch", "--jobs", "3", "{D}", "{D}", "{T}"},
  };
  for (const auto& batch : batches) {
    const ChildResult result = Run(batch);
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(Snapshot(originals), originalsBefore) << "after " << result.out << result.err;
    EXPECT_EQ(Snapshot(downsampled), downsampledBefore) << "after " << result.out << result.err;
  }
  const ChildResult last = Run(kBatch);
  EXPECT_NE(last.out.find("Intro.sfd: failed: Cannot create file " + In(targets, "Intro.sfd")),
            std::string::npos)
      << last.out;
}

#ifdef _WIN32
// Movie files named as devices (aux.sfd, nul.sfd) are files like any other in a
// folder: the batch opens each listed file by its \\?\ path, and names it as the
// user did. The test too reaches them only through \\?\ paths.
TEST_F(BatchTest, MoviesNamedAsDevicesAreRepaired) {
  const auto extended = [](const fs::path& path) {
    return Utf8(fs::path(L"\\\\?\\" + fs::absolute(path).wstring()));
  };
  const char* const names[] = {"Intro.sfd", "aux.sfd", "nul.sfd"};
  std::map<std::string, Bytes> expected;
  uint32_t seed = 200;
  for (const char* name : names) {
    const Bytes original = Pattern(40000, seed, MarkerByte);
    const Bytes body = MoviePattern(30000 + seed, seed + 1);
    seed += 2;
    WriteBytes(extended(originals / name), original);
    WriteBytes(extended(downsampled / name), body);
    expected[name] = ExpectedTarget(original, body);
  }
  const ChildResult result = Run(kBatch);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, Lines({"Intro.sfd: fixed", "aux.sfd: fixed", "nul.sfd: fixed",
                               "3 fixed, 0 rejected, 0 failed, 0 skipped"}));
  EXPECT_EQ(result.err, "");
  for (const char* name : names) {
    EXPECT_TRUE(fs::exists(fs::path(FromUtf8(extended(targets / name))))) << name;
    if (fs::exists(fs::path(FromUtf8(extended(targets / name))))) {
      EXPECT_TRUE(ReadBytes(extended(targets / name)) == expected[name]) << name;
    }
  }
  for (const fs::path& folder : {originals, downsampled, targets}) {
    for (const char* name : names) {
      std::error_code ignored;
      fs::remove(FromUtf8(extended(folder / name)), ignored);
    }
  }
}
#endif

// The lines of an interrupted batch against what it left in TARGETS: every line is a
// movie fixed, the last line on standard error counts them, and TARGETS holds exactly
// those movies, each complete and correct. Returns how many were done.
size_t CheckInterruptedBatch(const BatchTest& t, const ChildResult& result, size_t movies) {
  std::set<std::string> fixed;
  for (size_t at = 0, end; (end = result.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = result.out.substr(at, end - at);
    const size_t suffix = line.rfind(": fixed");
    EXPECT_EQ(suffix + 7, line.size()) << line;
    if (suffix != std::string::npos) fixed.insert(line.substr(0, suffix));
  }
  EXPECT_EQ(result.err, "sfdfix: batch interrupted: " + std::to_string(fixed.size()) + " of " +
                            std::to_string(movies) +
                            " movies done; the targets of the others are as they were\n");
  EXPECT_EQ(NamesIn(t.targets), fixed) << "a target was left that no line names";
  for (const std::string& name : fixed)
    EXPECT_TRUE(ReadBytes(BatchTest::In(t.targets, name)) == t.model.at(name)) << name;
  return fixed.size();
}

#ifdef _WIN32
// A Ctrl+C on the console of a real batch in the middle of its movies (enough of them
// that the first are put in place while later ones still copy).
TEST_F(BatchTest, CtrlCMidBatchKeepsWhatEnded) {
  constexpr size_t kMovies = 40;
  for (size_t i = 1; i <= kMovies; ++i)
    AddMovie("slow " + std::to_string(100 + i).substr(1) + ".sfd", 1 << 20);
  ChildOptions options;
  options.interruptWhen = ": fixed\n";
  const ChildResult result =
      Run({"--batch", "--jobs", "3", "{O}", "{D}", "{T}"}, options, SFDFIX_HOOKED_EXE);
  if (!result.interruptDelivered) GTEST_SKIP() << "no console event could be delivered here";
  EXPECT_EQ(static_cast<unsigned>(result.status), 0xC000013Au) << result.out << result.err;
  const size_t done = CheckInterruptedBatch(*this, result, kMovies);
  EXPECT_LT(done, kMovies);
}
#endif

#ifndef _WIN32
// A real signal to a real batch in the middle of its movies (the test build's slow
// disk keeps it there): the movies that ended keep their lines and targets, the
// others are as they were, and the program ends by that very signal. Enough movies that
// the first ones are put in place, a few at a time, while later ones still copy.
class BatchSignalTest : public BatchTest, public ::testing::WithParamInterface<int> {};

TEST_P(BatchSignalTest, MidBatchKeepsWhatEndedAndEndsByTheSignal) {
  constexpr size_t kMovies = 40;
  for (size_t i = 1; i <= kMovies; ++i)
    AddMovie("slow " + std::to_string(100 + i).substr(1) + ".sfd", 1 << 20);
  ChildOptions options;
  options.interruptWhen = ": fixed\n";
  options.interruptSignal = GetParam();
  const ChildResult result =
      Run({"--batch", "--jobs", "3", "{O}", "{D}", "{T}"}, options, SFDFIX_HOOKED_EXE);
  EXPECT_EQ(result.signal, GetParam()) << result.status << result.out << result.err;
  const size_t done = CheckInterruptedBatch(*this, result, kMovies);
  EXPECT_GE(done, 1u);
  EXPECT_LT(done, kMovies);
}

INSTANTIATE_TEST_SUITE_P(Batch, BatchSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& testInfo) {
                           return std::string(strsignal(testInfo.param));
                         });

// The shipped program on large movies: wherever the signal falls, every target is
// complete and correct or was never made.
TEST_F(BatchTest, InterruptedLargeBatchLeavesOnlyWholeTargets) {
  constexpr size_t kMovies = 16;
  for (size_t i = 1; i <= kMovies; ++i)
    AddMovie("Movie " + std::to_string(100 + i).substr(1) + ".sfd", 8 << 20);
  ChildOptions options;
  options.interruptWhen = ": fixed\n";
  options.interruptSignal = SIGINT;
  const ChildResult result = Run({"--batch", "--jobs", "2", "{O}", "{D}", "{T}"}, options);
  if (result.signal == 0) {
    // It ended before the signal came: then as any batch.
    EXPECT_EQ(result.status, 0) << result.err;
    return;
  }
  EXPECT_EQ(result.signal, SIGINT);
  CheckInterruptedBatch(*this, result, kMovies);
}
#endif

#ifndef _WIN32
// On a terminal, standard error shows where the batch is, rewritten in place, and is
// empty again at the end; through a pipe it shows nothing (every case above). A movie
// is done once it is on the disk: at one job, these three are put in place together,
// once the last is copied.
TEST_F(BatchTest, ProgressLineOnATerminalOnly) {
  ThreeMovies();
  ChildOptions options;
  options.stderrTerminal = true;
  const ChildResult result = Run(kBatch, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, Replace(Lines(kThreeFixed), Placeholders()));
  size_t at = 0;
  for (const char* shown :
       {"0 of 3 done; copying Intro.sfd", "0 of 3 done; copying Película 02.sfd",
        "0 of 3 done; copying Фильм 🎬.sfd", "3 of 3 done"}) {
    at = result.err.find(shown, at);
    EXPECT_NE(at, std::string::npos) << shown << " not shown in order: " << result.err;
  }
  EXPECT_EQ(result.err.find('\n'), std::string::npos) << "the line ran onto another";
  const std::string cleared = "\r\033[K";
  ASSERT_GE(result.err.size(), cleared.size());
  EXPECT_EQ(result.err.substr(result.err.size() - cleared.size()), cleared);
}
#endif

// sfdfix's own output, to a full disk or to a pipe that nobody reads any more. A
// failed write ends with status 6 and one line on standard error; each target is
// complete or as it was, and a batch starts no movie after the line it could not
// write. A reader gone is no failure: the run ends as the movies do.
enum class Reader { FullDisk, Gone };
std::ostream& operator<<(std::ostream& os, Reader reader) {
  return os << (reader == Reader::FullDisk ? "a full disk" : "a reader gone");
}

struct OutputCase {
  const char* name;
  std::vector<std::string> args;          // with placeholders
  int status;                             // the movies' status: what a reader gone gives
  std::set<std::string> fullDiskTargets;  // what TARGETS holds after the full disk,
  std::set<std::string> goneTargets;      // and after the reader gone
  friend std::ostream& operator<<(std::ostream& os, const OutputCase& c) { return os << c.name; }
};

class OwnOutputTest : public BatchTest,
                      public ::testing::WithParamInterface<std::tuple<OutputCase, Reader>> {};

TEST_P(OwnOutputTest, FailsWithSixOnlyWhereTheWriteFailed) {
  const auto& [c, reader] = GetParam();
  ThreeMovies();
  fs::create_directory(targets);
  ChildOptions options;
  if (reader == Reader::FullDisk)
    options.stdoutFile = kFullDevice;
  else
    options.stdoutReaderGone = true;

  const ChildResult result = Run(c.args, options);

  if (reader == Reader::FullDisk) {
    EXPECT_EQ(result.status, 6);
    EXPECT_EQ(result.err,
              "sfdfix: write error: " + PALVORIN_REASON(ENOSPC, ERROR_DISK_FULL) + "\n");
    EXPECT_EQ(NamesIn(targets), c.fullDiskTargets);
  } else {
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(NamesIn(targets), c.goneTargets);
  }
  for (const std::string& name : NamesIn(targets))
    EXPECT_TRUE(ReadBytes(In(targets, name)) == model.at(name)) << name << " is not whole";
}

const OutputCase kOutputCases[] = {
    {"Version", {"--version"}, 0, {}, {}},
    {"Help", {"--help"}, 0, {}, {}},
    // The repair goes on to its end: its target is whole.
    {"Repair",
     {"{O}{/}Intro.sfd", "{D}{/}Intro.sfd", "{T}{/}Intro.sfd"},
     0,
     {"Intro.sfd"},
     {"Intro.sfd"}},
    // The first movie's line fails: the batch starts no other. At one job these three
    // were copied and put in place together, before the first line.
    {"Batch",
     kBatch,
     0,
     {"Intro.sfd", "Película 02.sfd", "Фильм 🎬.sfd"},
     {"Intro.sfd", "Película 02.sfd", "Фильм 🎬.sfd"}},
};

INSTANTIATE_TEST_SUITE_P(Batch, OwnOutputTest,
                         ::testing::Combine(::testing::ValuesIn(kOutputCases),
                                            ::testing::Values(Reader::FullDisk, Reader::Gone)),
                         [](const auto& testInfo) {
                           return std::string(std::get<0>(testInfo.param).name) +
                                  (std::get<1>(testInfo.param) == Reader::FullDisk
                                       ? "OnAFullDisk"
                                       : "ReadByNobody");
                         });

#ifndef _WIN32
// The UTF-8 form of a code point, surrogates and all.
std::string Utf8Of(char32_t point) {
  std::string bytes;
  if (point < 0x80) {
    bytes += static_cast<char>(point);
  } else if (point < 0x800) {
    bytes += static_cast<char>(0xC0 | (point >> 6));
    bytes += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    bytes += static_cast<char>(0xE0 | (point >> 12));
    bytes += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | (point >> 18));
    bytes += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (point & 0x3F));
  }
  return bytes;
}

// The quoting at its edges, against ls itself on the same files: the code points on
// both sides of each range that the quoting treats apart (the C0 controls, ASCII, DEL
// and the C1 controls, the line and paragraph separators, the noncharacters of the
// first plane and of the last planes), the edges of UTF-8's lengths, and bytes that
// are no UTF-8 (an overlong form, a surrogate, a point past U+10FFFF, a sequence cut
// off). Wherever ls escapes a byte, sfdfix's line shows the name as ls does, byte for
// byte. Where ls only puts a name in quotes for a character that a shell treats
// specially (a space, a quote), sfdfix shows the name as it is, as the texts say; so
// each character is tried again beside a line end, where both quote the whole name.
TEST_F(BatchTest, QuotingAgreesWithLsAtItsEdges) {
  std::vector<std::string> pieces;
  for (const char32_t point :
       {0x01,    0x1F,    0x20,     0x27,     0x7E,     0x7F,    0x80,    0x9F,    0xA0,
        0x7FF,   0x800,   0x2027,   0x2028,   0x2029,   0x202A,  0xFDCF,  0xFDD0,  0xFDEF,
        0xFDF0,  0xFFFD,  0xFFFE,   0xFFFF,   0x10000,  0x1FFFE, 0x1FFFF, 0xF0000, 0xFFFFD,
        0xFFFFE, 0xFFFFF, 0x100000, 0x10FFFD, 0x10FFFE, 0x10FFFF})
    pieces.push_back(Utf8Of(point));
  for (const char* bytes :
       {"\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
        "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5", "\xFF", "\xE2\x80"})
    pieces.push_back(bytes);
  std::vector<std::string> names;
  for (const std::string& piece : pieces) {
    names.push_back("a" + piece + "b.sfd");
    names.push_back("a" + piece + "b\n.sfd");
  }
  fs::create_directory(targets);
  for (const std::string& name : names) WriteBytes(In(downsampled, name), Pattern(100, 1));

  // ls in the order given (-U), one name a line: every name with a line end in it is
  // quoted, so a line is always one name.
  std::vector<std::string> lsArgs = {"LC_ALL=C.UTF-8", "ls", "-1dU", "--quoting-style=shell-escape",
                                     "--"};
  lsArgs.insert(lsArgs.end(), names.begin(), names.end());
  ChildOptions inDownsampled;
  inDownsampled.workingDir = Utf8(downsampled);
  const ChildResult ls = RunChild("/usr/bin/env", lsArgs, inDownsampled);
  ASSERT_EQ(ls.status, 0) << ls.err;
  std::map<std::string, std::string> shown;  // each name as sfdfix must show it
  size_t at = 0;
  for (const std::string& name : names) {
    const size_t end = ls.out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << ls.out;
    const std::string lsForm = ls.out.substr(at, end - at);
    at = end + 1;
    shown[name] = lsForm.find("$'") == std::string::npos ? name : lsForm;
  }
  ASSERT_EQ(at, ls.out.size()) << ls.out;

  const ChildResult result = Run(kBatch);
  EXPECT_EQ(result.status, 3);
  std::vector<std::string> expected;
  for (const auto& [name, form] : shown)  // in the names' byte order, as the batch's
    expected.push_back(form + ": skipped: no original named " + form);
  expected.push_back("0 fixed, 0 rejected, 0 failed, " + std::to_string(names.size()) + " skipped");
  EXPECT_EQ(result.out, Lines(expected));
}

// A movie that another program cuts short or writes to while it is copied (the test
// build does that to it at its first read) fails with the reason; the others are fixed.
TEST_F(BatchTest, AMovieWrittenToWhileCopiedFailsWithItsReason) {
  ThreeMovies();
  // Their originals under 1 MiB, which the test build's meddling leaves alone.
  for (const char* name : {"cut-short.sfd", "grows.sfd"}) {
    AddOriginal(name, Pattern(20000, 30, MarkerByte));
    WriteBytes(In(downsampled, name), Pattern(3 << 20, 31));
  }
  const ChildResult result = Run(kBatch, {}, SFDFIX_HOOKED_EXE);
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.out,
            Lines({"Intro.sfd: fixed", Replace(kPeliculaFixed, Placeholders()),
                   "cut-short.sfd: failed: Cannot read file " + In(downsampled, "cut-short.sfd") +
                       ": the file ended early",
                   "grows.sfd: failed: Cannot read file " + In(downsampled, "grows.sfd") +
                       ": the file changed while it was read",
                   "Фильм 🎬.sfd: fixed", "3 fixed, 0 rejected, 2 failed, 0 skipped"}));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(NamesIn(targets),
            (std::set<std::string>{"Intro.sfd", "Película 02.sfd", "Фильм 🎬.sfd"}));
}

// With jobs side by side, the progress line counts a movie as done only once it has
// ended, and names the ones that copy: "2 of 6 done; copying Movie 03.sfd, Movie
// 04.sfd". A movie leaves the list when its copy is finished, and ends later, once it
// is in place and on the disk.
TEST_F(BatchTest, ProgressLineNeverCountsMoreDoneThanAre) {
  for (int i = 1; i <= 6; ++i)
    AddMovie("Movie 0" + std::to_string(i) + ".sfd", static_cast<size_t>(100000 * i));
  ChildOptions options;
  options.stderrTerminal = true;
  const ChildResult result = Run({"--batch", "--jobs", "2", "{O}", "{D}", "{T}"}, options);
  EXPECT_EQ(result.status, 0) << result.err;

  const std::string start = "\r\033[?7l";
  std::vector<std::string> running;
  std::set<std::string> ended;  // copied, at least
  size_t shown = 0;
  size_t last = 0;
  for (size_t at = result.err.find(start); at != std::string::npos;
       at = result.err.find(start, at + 1)) {
    const size_t from = at + start.size();
    const std::string line = result.err.substr(from, result.err.find("\033[K", from) - from);
    // The words before the bytes of all the movies ("; 1.2 MiB of 2.0 MiB, 60%, ...").
    const std::string text = line.substr(0, line.rfind("; "));
    const size_t of = text.find(" of 6 done");
    ASSERT_NE(of, std::string::npos) << text;
    const size_t done = std::stoul(text.substr(0, of));
    std::vector<std::string> names;
    const std::string copying = "; copying ";
    if (const size_t list = text.find(copying); list != std::string::npos) {
      for (size_t name = list + copying.size(), comma;; name = comma + 2) {
        comma = text.find(", ", name);
        names.push_back(text.substr(name, comma - name));
        if (comma == std::string::npos) break;
      }
    }
    for (const std::string& name : running) {
      if (std::find(names.begin(), names.end(), name) == names.end()) ended.insert(name);
    }
    EXPECT_LE(done, ended.size()) << text;
    EXPECT_GE(done, last) << text;
    last = done;
    EXPECT_LE(names.size(), 2u) << text;
    for (const std::string& name : names) EXPECT_EQ(ended.count(name), 0u) << text;
    if (shown++ == 0) {
      EXPECT_EQ(done, 0u) << text;
    }
    running = names;
  }
  EXPECT_GE(shown, 6u) << result.err;
  EXPECT_EQ(last, 6u) << result.err;
}

// An interrupt that comes once the last movie is past its last block (this one has no
// block after its header, and its original is read slowly) still stops it before its
// replace: a finished copy not yet in place is discarded, and the old target stays.
TEST_F(BatchTest, InterruptAfterTheLastBlockStopsTheMovieBeforeItsReplace) {
  AddMovie("slow.sfd", SkipSize);
  fs::create_directory(targets);
  const Bytes old = Pattern(100, 77);
  WriteBytes(In(targets, "slow.sfd"), old);
  ChildOptions options;
  options.stderrTerminal = true;
  options.interruptOnErr = true;
  options.interruptWhen = "copying slow.sfd";
  options.interruptSignal = SIGTERM;
  const ChildResult result = Run(kBatch, options, SFDFIX_HOOKED_EXE);
  EXPECT_TRUE(result.interruptDelivered);
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("sfdfix: batch interrupted: 0 of 1 movies done; the targets of the "
                            "others are as they were"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(ReadBytes(In(targets, "slow.sfd")) == old);
  EXPECT_EQ(NamesIn(targets), (std::set<std::string>{"slow.sfd"}));
}
#endif

}  // namespace
