// sfdfix run again over its own targets, end to end: --update leaves a target that
// holds the repair as it is, --no-clobber never replaces one, and --dry-run prints
// exactly what the run then prints while the whole tree stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#endif

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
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
    const Bytes body = Pattern(SkipSize + 5 * BlockSize + 300, seed);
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
  const ChildResult traced = RunChild("/usr/bin/strace", strace, options);
  EXPECT_EQ(traced.status, 0) << traced.err;
  EXPECT_EQ(traced.out,
            Lines({"Longer.sfd: up to date", "New.sfd: up to date", "Stale.sfd: up to date",
                   "0 fixed, 0 rejected, 0 failed, 0 skipped, 3 up to date"}));
  EXPECT_EQ(FlushesIn(log), 0u);
  EXPECT_EQ(Tree(targets), repaired);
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
  EXPECT_EQ(Tree(dir.path()), before);
}

}  // namespace
