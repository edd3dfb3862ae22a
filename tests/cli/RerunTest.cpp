// sfdfix run again over its own targets, end to end: --update leaves a target that
// holds the repair as it is, --no-clobber never replaces one, and --dry-run prints
// exactly what the run then prints while the whole tree stays as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#endif

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "cli/HostFiles.h"
#include "core/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// A movie by what stands at its target before the run.
enum class Kind {
  New,       // a good original, no target yet
  Done,      // the target holds exactly the repair
  Stale,     // the target has the repair's size, one byte of its body differs
  Longer,    // the target is the repair and one byte more
  Rejected,  // the original does not start with "S"; no target
  Lone,      // no original
  Folder,    // a folder stands at the target's path
};

// An entry of a tree: its bytes (none for what is no file), its time and, on POSIX,
// its inode, so that a file replaced by an equal one shows too.
struct Entry {
  std::optional<Bytes> bytes;
  fs::file_time_type time;
  uint64_t inode = 0;
  bool operator==(const Entry& other) const {
    return bytes == other.bytes && time == other.time && inode == other.inode;
  }
};

std::map<std::string, Entry> Tree(const fs::path& folder) {
  std::map<std::string, Entry> entries;
  for (const auto& found : fs::recursive_directory_iterator(folder)) {
    Entry entry;
    if (found.is_regular_file()) entry.bytes = ReadBytes(Utf8(found.path()));
    entry.time = fs::last_write_time(found.path());
#ifndef _WIN32
    struct stat info {};
    if (::lstat(found.path().c_str(), &info) == 0) entry.inode = info.st_ino;
#endif
    entries[Utf8(found.path().lexically_relative(folder))] = entry;
  }
  return entries;
}

class RerunTest : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directory(originals);
    fs::create_directory(downsampled);
    fs::create_directory(targets);
  }

  static std::string NameOf(Kind kind) {
    static const char* const kNames[] = {"New.sfd",      "Done é.sfd", "Stale.sfd", "Longer.sfd",
                                         "Rejected.sfd", "Lone.sfd",   "Folder.sfd"};
    return kNames[static_cast<int>(kind)];
  }
  std::string In(const fs::path& folder, Kind kind) const {
    return Utf8(folder / FromUtf8(NameOf(kind)));
  }

  void Add(Kind kind) {
    const uint32_t seed = static_cast<uint32_t>(kind) * 10 + 1;
    const Bytes body = MoviePattern(SkipSize + 5 * BlockSize + 300, seed);
    const Bytes original =
        Pattern(40000 + seed, seed + 1, kind == Kind::Rejected ? 'X' : MarkerByte);
    if (kind != Kind::Lone) WriteBytes(In(originals, kind), original);
    WriteBytes(In(downsampled, kind), body);
    Bytes repair = ExpectedTarget(original, body);
    if (kind != Kind::Rejected && kind != Kind::Lone) repairs[NameOf(kind)] = repair;
    switch (kind) {
      case Kind::Done:
        WriteBytes(In(targets, kind), repair);
        break;
      case Kind::Stale:
        repair.back() ^= 1;
        WriteBytes(In(targets, kind), repair);
        break;
      case Kind::Longer:
        repair.push_back(0);
        WriteBytes(In(targets, kind), repair);
        break;
      case Kind::Folder:
        fs::create_directory(FromUtf8(In(targets, kind)));
        break;
      default:
        break;
    }
  }

  ChildResult Run(std::vector<std::string> args) const {
    const std::map<std::string, std::string> values{
        {"{O}", Utf8(originals)}, {"{D}", Utf8(downsampled)}, {"{T}", Utf8(targets)}};
    for (auto& arg : args) arg = Replace(arg, values);
    ChildOptions options;
    options.workingDir = Utf8(dir.path());
    return RunChild(kSfdfix, args, options);
  }

  TempDir dir;
  const fs::path originals = dir.path() / "originals";
  const fs::path downsampled = dir.path() / FromUtf8("downsampled ü");
  const fs::path targets = dir.path() / "fixed";
  std::map<std::string, Bytes> repairs;  // each target's repair, by its name
};

// What a run with `option` ("", "--update" or "--no-clobber") does with each kind: its
// line's words after the name in a batch, and whether its target is rewritten.
struct Expected {
  std::string words;
  bool written;
};
Expected ExpectedOf(Kind kind, const std::string& option) {
  const bool update = option == "--update";
  const bool keep = option == "--no-clobber";
  switch (kind) {
    case Kind::New:
      return {"fixed", true};
    case Kind::Done:
      return update ? Expected{"up to date", false}
             : keep ? Expected{"kept: the target exists", false}
                    : Expected{"fixed", true};
    case Kind::Stale:
    case Kind::Longer:
      return keep ? Expected{"kept: the target exists", false} : Expected{"fixed", true};
    case Kind::Rejected:
      return {"rejected: The SFD file its not correct.", false};
    case Kind::Lone:
      return {"skipped: no original named Lone.sfd", false};
    case Kind::Folder:
      return {"failed: Cannot create file ", false};  // and the system's reason
  }
  return {};
}

struct RerunCase {
  const char* name;
  std::string option;  // "", "--update" or "--no-clobber"
  std::vector<Kind> movies;
  bool targetsMissing;
  int status;
  friend std::ostream& operator<<(std::ostream& os, const RerunCase& c) { return os << c.name; }
};

class RerunCaseTest : public RerunTest, public ::testing::WithParamInterface<RerunCase> {};

const std::vector<Kind> kEveryKind = {Kind::New,      Kind::Done, Kind::Stale, Kind::Longer,
                                      Kind::Rejected, Kind::Lone, Kind::Folder};
const std::vector<Kind> kGoodGame = {Kind::New, Kind::Done, Kind::Stale, Kind::Longer};

const RerunCase kRerunCases[] = {
    {"Replace", "", kEveryKind, false, 3},
    {"Update", "--update", kEveryKind, false, 3},
    {"NoClobber", "--no-clobber", kEveryKind, false, 3},
    {"UpdateOfAGoodGame", "--update", kGoodGame, false, 0},
    {"NoClobberOfAGoodGame", "--no-clobber", kGoodGame, false, 0},
    {"UpdateIntoAMissingTargets", "--update", {Kind::New, Kind::Rejected}, true, 1},
};

// The batch: a dry run first, which leaves all three folders exactly as they were
// (no target, no new file, no TARGETS made) and prints what the real run then prints;
// then the real run, whose lines, total and targets are as the option says.
TEST_P(RerunCaseTest, BatchDryRunThenRun) {
  const RerunCase& c = GetParam();
  for (const Kind kind : c.movies) Add(kind);
  if (c.targetsMissing) fs::remove_all(targets);
  std::vector<std::string> args = {"--batch", "{O}", "{D}", "{T}"};
  if (!c.option.empty()) args.insert(args.begin(), c.option);
  const std::map<std::string, Entry> before = Tree(dir.path());

  std::vector<std::string> dryArgs = args;
  dryArgs.insert(dryArgs.begin(), "--dry-run");
  const ChildResult dry = Run(dryArgs);
  EXPECT_EQ(Tree(dir.path()), before) << "the dry run changed the tree";

  const ChildResult real = Run(args);
  EXPECT_EQ(real.status, c.status) << real.out << real.err;
  EXPECT_EQ(dry.status, real.status);
  EXPECT_EQ(dry.out, real.out);
  EXPECT_EQ(dry.err, real.err);

  const std::map<std::string, Entry> after = Tree(dir.path());
  std::map<std::string, Kind> sorted;  // the lines come in the names' order
  for (const Kind kind : c.movies) sorted[NameOf(kind)] = kind;
  std::string lines;
  size_t counts[6] = {};
  for (const auto& [name, kind] : sorted) {
    const Expected expected = ExpectedOf(kind, c.option);
    const std::string line = name + ": " + expected.words;
    const size_t at = real.out.find(line);
    EXPECT_NE(at, std::string::npos) << line << "\nnot in:\n" << real.out;
    const std::string words = expected.words.substr(0, expected.words.find(':'));
    for (size_t i = 0; i < 6; ++i) {
      static const char* const kWords[] = {"fixed",   "rejected",   "failed",
                                           "skipped", "up to date", "kept"};
      if (words == kWords[i]) ++counts[i];
    }
    const std::string key = Utf8(fs::path("fixed") / FromUtf8(name));
    if (expected.written) {
      EXPECT_EQ(ReadBytes(In(targets, kind)), repairs[name]) << name;
    } else {
      EXPECT_EQ(after.count(key), before.count(key)) << name;
      if (before.count(key) != 0 && after.count(key) != 0) {
        EXPECT_EQ(after.at(key), before.at(key)) << name << " was written";
      }
    }
  }
  std::string total = std::to_string(counts[0]) + " fixed, " + std::to_string(counts[1]) +
                      " rejected, " + std::to_string(counts[2]) + " failed, " +
                      std::to_string(counts[3]) + " skipped";
  if (c.option == "--update") total += ", " + std::to_string(counts[4]) + " up to date";
  if (c.option == "--no-clobber") total += ", " + std::to_string(counts[5]) + " kept";
  EXPECT_NE(real.out.find("\n" + total + "\n"), std::string::npos) << total << "\n" << real.out;
}

// One repair: each kind alone, with each option, dry first and then for real.
TEST_P(RerunCaseTest, SingleDryRunThenRun) {
  const RerunCase& c = GetParam();
  if (c.targetsMissing) GTEST_SKIP() << "a single repair makes no folder";
  for (const Kind kind : c.movies) Add(kind);
  for (const Kind kind : c.movies) {
    SCOPED_TRACE(NameOf(kind));
    std::vector<std::string> args = {In(originals, kind), In(downsampled, kind), In(targets, kind)};
    if (!c.option.empty()) args.insert(args.begin(), c.option);
    const std::map<std::string, Entry> before = Tree(dir.path());
    std::vector<std::string> dryArgs = args;
    dryArgs.insert(dryArgs.begin(), "--dry-run");
    const ChildResult dry = Run(dryArgs);
    EXPECT_EQ(Tree(dir.path()), before) << "the dry run changed the tree";
    const ChildResult real = Run(args);
    EXPECT_EQ(dry.status, real.status);
    EXPECT_EQ(dry.out, real.out);
    EXPECT_EQ(dry.err, real.err);
    const Expected expected = ExpectedOf(kind, c.option);
    const std::string target = In(targets, kind);
    if (expected.words == "up to date" || expected.words.rfind("kept", 0) == 0) {
      EXPECT_EQ(real.status, 0);
      EXPECT_EQ(real.out, target + ": " + expected.words + "\n");
      EXPECT_EQ(real.err, "");
    }
    if (expected.written) {
      EXPECT_EQ(real.status, 0) << real.err;
      EXPECT_EQ(real.out, Lines(kSuccessLines));
      EXPECT_EQ(ReadBytes(target), repairs[NameOf(kind)]);
    } else {
      const std::string key = Utf8(fs::path("fixed") / FromUtf8(NameOf(kind)));
      const std::map<std::string, Entry> after = Tree(dir.path());
      EXPECT_EQ(after.count(key), before.count(key));
      if (before.count(key) != 0 && after.count(key) != 0) {
        EXPECT_EQ(after.at(key), before.at(key)) << "written";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rerun, RerunCaseTest, ::testing::ValuesIn(kRerunCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A dry run tells the notes on the inputs, and --strict's refusal, where the real run
// tells them: the same lines and status, alone and in a batch; a target kept or up to
// date gets none, as in the real run.
TEST_F(RerunTest, DryRunTellsTheNotesAsTheRunDoes) {
  // A downsampled movie with no start code at byte 6144, and no "S" first.
  Bytes body = Pattern(SkipSize + 3 * BlockSize + 5, 6);
  body[0] = 'x';
  WriteBytes(Utf8(originals / "Noted.sfd"), Pattern(40000, 5, MarkerByte));
  WriteBytes(Utf8(downsampled / "Noted.sfd"), body);
  const std::vector<std::string> single = {"{O}/Noted.sfd", "{D}/Noted.sfd", "{T}/Noted.sfd"};
  const std::vector<std::string> batch = {"--batch", "{O}", "{D}", "{T}"};
  const std::vector<std::vector<std::string>> options = {
      {}, {"--strict"}, {"--update"}, {"--strict", "--no-clobber"}};
  for (const bool targetThere : {false, true}) {
    for (const std::vector<std::string>& option : options) {
      for (const auto& form : {single, batch}) {
        fs::remove_all(targets);
        fs::create_directory(targets);
        if (targetThere)
          WriteBytes(Utf8(targets / "Noted.sfd"),
                     ExpectedTarget(Pattern(40000, 5, MarkerByte), body));
        std::vector<std::string> args = option;
        args.insert(args.end(), form.begin(), form.end());
        std::vector<std::string> dryArgs = args;
        dryArgs.insert(dryArgs.begin(), "--dry-run");
        const std::map<std::string, Entry> before = Tree(targets);
        const ChildResult dry = Run(dryArgs);
        EXPECT_EQ(Tree(targets), before) << "a dry run wrote";
        const ChildResult real = Run(args);
        std::string what;
        for (const std::string& arg : args) what += arg + " ";
        if (targetThere) what += "over its repair";
        EXPECT_EQ(dry.status, real.status) << what;
        EXPECT_EQ(dry.out, real.out) << what;
        EXPECT_EQ(dry.err, real.err) << what;
        const bool untouched = targetThere && option.size() > 0 && option.back() != "--strict";
        // Alone the notes go to standard error, in a batch on the movie's line.
        const std::string told = real.out + real.err;
        EXPECT_EQ(told.find("downsampled movie") == std::string::npos, untouched)
            << what << ": " << told;
      }
    }
  }
}

// --no-clobber keeps a target that another program makes after the run found the name
// free and before the job opens it: the run stops there (status 3, with why) and the
// other program's file keeps every byte. The hooked sfdfix waits at the gate in its
// first read of the original, after it has looked for the target.
TEST_F(RerunTest, NoClobberKeepsATargetMadeAsTheRepairBegins) {
  const Bytes original = Pattern(40000, 3, MarkerByte);
  WriteBytes(Utf8(originals / "o.sfd"), original);
  WriteBytes(Utf8(downsampled / "gated.sfd"), MoviePattern(SkipSize + 4 * BlockSize, 4));
  const Bytes theirs = Pattern(5000, 9);
  for (const char* name : {"gate", "gate-tells"}) WriteBytes(dir.File(name), {});
  ChildOptions options;
  options.workingDir = Utf8(dir.path());
  ChildResult result;
  std::thread run([&] {
    result = RunChild(SFDFIX_HOOKED_EXE,
                      {"--no-clobber", Utf8(originals / "o.sfd"), Utf8(downsampled / "gated.sfd"),
                       Utf8(targets / "t.sfd")},
                      options);
  });
  // The gate lets it go by itself after a minute: at most that long.
  bool waiting = false;
  for (int tries = 0; tries < 6000 && !(waiting = fs::exists(dir.path() / "at-the-gate")); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  WriteBytes(Utf8(targets / "t.sfd"), theirs);
  fs::remove(dir.path() / "gate");
  run.join();
  ASSERT_TRUE(waiting) << "sfdfix never came to the gate";
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_EQ(result.err, "sfdfix: Cannot create file " + Utf8(targets / "t.sfd") +
                            ": another program made the file as the repair began, and "
                            "--no-clobber keeps it\n");
  EXPECT_TRUE(ReadBytes(Utf8(targets / "t.sfd")) == theirs) << "their file was replaced";
  EXPECT_EQ(Tree(targets).size(), 1u) << "a file of ours was left";
}

#ifndef _WIN32
// The calls in an strace log that put data on the disk.
size_t FlushesIn(const std::string& log) {
  std::ifstream in(log);
  size_t flushes = 0;
  for (std::string line; std::getline(in, line);) {
    for (const char* call : {"fsync(", "fdatasync(", "syncfs(", "sync_file_range("})
      if (line.find(call) != std::string::npos) ++flushes;
  }
  return flushes;
}

// A second --update run over a repaired game writes and flushes nothing: every target
// keeps its inode and its time, and strace sees no call that flushes.
TEST_F(RerunTest, SecondUpdateRunWritesAndFlushesNothing) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace here";
  for (const Kind kind : {Kind::New, Kind::Stale, Kind::Longer}) Add(kind);
  const ChildResult first = Run({"--update", "--jobs", "2", "--batch", "{O}", "{D}", "{T}"});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::map<std::string, Entry> repaired = Tree(targets);
  const std::string log = dir.File("strace.log");
  std::vector<std::string> strace = {"-f",
                                     "-qq",
                                     "-o",
                                     log,
                                     "-e",
                                     "trace=fsync,fdatasync,syncfs,sync_file_range",
                                     kSfdfix,
                                     "--update",
                                     "--batch",
                                     Utf8(originals),
                                     Utf8(downsampled),
                                     Utf8(targets)};
  ChildOptions options;
  options.workingDir = Utf8(dir.path());
  // A sanitizer's leak check cannot run under ptrace: it is left out there.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  strace.insert(
      strace.begin(),
      {"ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0",
       "/usr/bin/strace"});
  const ChildResult traced = RunChild("/usr/bin/env", strace, options);
  EXPECT_EQ(traced.status, 0) << traced.err;
  EXPECT_EQ(traced.out,
            Lines({"Longer.sfd: up to date", "New.sfd: up to date", "Stale.sfd: up to date",
                   "0 fixed, 0 rejected, 0 failed, 0 skipped, 3 up to date"}));
  EXPECT_EQ(FlushesIn(log), 0u);
  EXPECT_EQ(Tree(targets), repaired);
}
#endif

// A game's tree, --recursive: movies in folders and subfolders, matched with the
// originals' folders by their case rule, written to the same relative paths; a link
// to a folder is not entered, and a folder of TARGETS is made only where a movie goes.
class TreeTest : public RerunTest {
 public:
  void Movie(const std::string& original, const std::string& movie, int first = MarkerByte) {
    const uint32_t seed = next_seed++;
    const Bytes originalBytes = Pattern(30000 + seed, seed, first);
    const Bytes body = MoviePattern(SkipSize + 2 * BlockSize + seed, seed + 100);
    fs::create_directories(FromUtf8(Utf8(originals / FromUtf8(original))).parent_path());
    fs::create_directories(FromUtf8(Utf8(downsampled / FromUtf8(movie))).parent_path());
    WriteBytes(Utf8(originals / FromUtf8(original)), originalBytes);
    WriteBytes(Utf8(downsampled / FromUtf8(movie)), body);
    if (first == MarkerByte) repairs[movie] = ExpectedTarget(originalBytes, body);
  }
  // A game of three folders deep, and beside it what is not repaired.
  void Game() {
    Movie("Intro.sfd", "Intro.sfd");
    Movie("Movies/Op é.sfd", "movies/Op é.sfd");
    Movie("Movies/EXTRA/END.SFD", "movies/Extra/end.sfd");
    Movie("Movies/EXTRA/bad.sfd", "movies/Extra/bad.sfd", 'X');
    fs::create_directories(downsampled / "lone");
    WriteBytes(Utf8(downsampled / "lone" / "alone.sfd"), Pattern(9000, 7));
  }
  uint32_t next_seed = 1;
};

std::string Sep(std::string path) {
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
#endif
  return path;
}

TEST_F(TreeTest, AGameIsRepairedIntoTheSameTree) {
  Game();
  fs::remove_all(targets);
  // A link to a folder of movies, which is not followed.
  const SymbolicLink link(downsampled / "linked", originals / "Movies");
  const std::vector<std::string> args = {"-r", "--batch", "{O}", "{D}", "{T}"};
  const std::map<std::string, Entry> before = Tree(dir.path());
  std::vector<std::string> dryArgs = args;
  dryArgs.insert(dryArgs.begin(), "--dry-run");
  const ChildResult dry = Run(dryArgs);
  EXPECT_EQ(Tree(dir.path()), before) << "the dry run changed the tree";

  const ChildResult result = Run(args);
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_EQ(result.out,
            Lines({"Intro.sfd: fixed",
                   Sep("lone/alone.sfd") + ": skipped: no original named " + Sep("lone/alone.sfd"),
                   Sep("movies/Extra/bad.sfd") + ": rejected: The SFD file its not correct.",
                   Sep("movies/Extra/end.sfd") + ": fixed", Sep("movies/Op é.sfd") + ": fixed",
                   "3 fixed, 1 rejected, 0 failed, 1 skipped"}));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dry.out, result.out);
  EXPECT_EQ(dry.status, result.status);
  std::set<std::string> written;
  for (const auto& [path, entry] : Tree(targets)) {
    if (entry.bytes) written.insert(path);
  }
  EXPECT_EQ(written, (std::set<std::string>{"Intro.sfd", Sep("movies/Extra/end.sfd"),
                                            Sep("movies/Op é.sfd")}));
  EXPECT_FALSE(fs::exists(targets / "lone")) << "a folder made for no movie";
  EXPECT_FALSE(fs::exists(targets / "linked")) << "a link to a folder was followed";
  for (const auto& [movie, repair] : repairs)
    EXPECT_EQ(ReadBytes(Utf8(targets / FromUtf8(movie))), repair) << movie;

  // Run again: every movie is up to date.
  const ChildResult again = Run({"--update", "-r", "--batch", "{O}", "{D}", "{T}"});
  EXPECT_EQ(again.status, 3);
  EXPECT_NE(again.out.find("0 fixed, 1 rejected, 0 failed, 1 skipped, 3 up to date\n"),
            std::string::npos)
      << again.out;
}

// What stands in the way in TARGETS fails only its own movies, with its reason, and
// stays as it was: a file where a folder is needed, a folder where a movie goes, a
// link to a folder elsewhere, which would lead the movies out of TARGETS.
TEST_F(TreeTest, WhatStandsInTheWayFailsItsMoviesAndStays) {
  Game();
  WriteBytes(Utf8(targets / "movies"), Pattern(100, 3));
  fs::create_directory(targets / "Intro.sfd");
  // A link in TARGETS to a folder outside it, where a movie's folder goes.
  Movie("side/s.sfd", "side/s.sfd");
  fs::create_directory(dir.path() / "outside");
  const SymbolicLink link(targets / "side", dir.path() / "outside");
  const std::map<std::string, Entry> before = Tree(targets);
  const std::vector<std::string> args = {"-r", "--batch", "{O}", "{D}", "{T}"};
  std::vector<std::string> dryArgs = args;
  dryArgs.insert(dryArgs.begin(), "--dry-run");
  const ChildResult dry = Run(dryArgs);
  const ChildResult result = Run(args);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(dry.out, result.out);
  const std::string folder = Utf8(targets / "movies");
  for (const char* movie : {"movies/Extra/bad.sfd", "movies/Extra/end.sfd"}) {
    const std::string line = Sep(movie) + ": failed: Cannot create folder " + folder +
                             ": something that is not a folder has that name\n";
    EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
  }
  EXPECT_NE(result.out.find("Intro.sfd: failed: Cannot create file " + Utf8(targets / "Intro.sfd") +
                            ": "),
            std::string::npos)
      << result.out;
  if (link.Made()) {
    const std::string line = Sep("side/s.sfd") + ": failed: Cannot create folder " +
                             Utf8(targets / "side") +
                             ": it is a link to a folder, which is not followed\n";
    EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
  }
  EXPECT_TRUE(fs::is_empty(dir.path() / "outside"));
  EXPECT_EQ(Tree(targets), before);
}

#ifndef _WIN32
// A folder that leads back to one above it (a bind mount: only root makes one) stops
// the batch before anything is written.
TEST_F(TreeTest, AFolderThatLoopsIsRefused) {
  Game();
  fs::create_directories(downsampled / "movies" / "again");
  const std::string mount = "mount --bind '" + Utf8(downsampled) + "' '" +
                            Utf8(downsampled / "movies" / "again") + "' 2>/dev/null";
  if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "no bind mount can be made here";
  const ChildResult result = Run({"-r", "--batch", "{O}", "{D}", "{T}"});
  const int unmounted =
      std::system(("umount '" + Utf8(downsampled / "movies" / "again") + "'").c_str());
  EXPECT_EQ(unmounted, 0);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "sfdfix: Cannot read folder " + Utf8(downsampled / "movies" / "again") +
                            ": it leads back to a folder above it, a loop\n");
  EXPECT_TRUE(fs::is_empty(targets));
}
#endif

// Options that cannot go together, or with what they need, are refused before any
// file is opened.
TEST_F(RerunTest, BadCombinationsAreUsageErrors) {
  Add(Kind::Done);
  const std::map<std::string, Entry> before = Tree(dir.path());
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--update", "--no-clobber", "--batch", "{O}", "{D}", "{T}"},
           {"--no-clobber", "--dry-run", "--update", "a", "b", "c"}}) {
    const ChildResult result = Run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              UsageError("options '--update' and '--no-clobber' cannot be used together"));
  }
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-r", "{O}", "{D}", "{T}"}, {"--recursive", "--dry-run", "a", "b", "c"}}) {
    const ChildResult result = Run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, UsageError("option '--recursive' goes with '--batch' or '--check'"));
  }
  EXPECT_EQ(Tree(dir.path()), before);
}

}  // namespace
