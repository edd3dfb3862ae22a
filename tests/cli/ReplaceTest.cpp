// sfdfix's target is replaced only by a finished repair: a new file beside it takes
// its place in one step, and every other end, an interrupt, a kill and a fault
// included, leaves the target as it was and no file of sfdfix's own behind; and what
// a careless replace gets wrong (links, other users' files, devices, long names).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "cli/HostFiles.h"
#include "core/TestFiles.h"

#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/system/Descriptor_posix.h"
#endif

namespace fs = std::filesystem;

namespace {

const char kHooked[] = SFDFIX_HOOKED_EXE;
// What a case's maker returns when the case cannot be made on this machine.
const char kCannotMake[] = "\n";

class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(Path("o.sfd"), original);
    WriteBytes(Path("d.sfd"), downsampled);
    WriteBytes(Path("bad.sfd"), Pattern(20000, 3, 'X'));
  }
  std::string Path(const std::string& name) const { return dir.File(name); }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      names.insert(Utf8(entry.path().filename()));
    return names;
  }
  ChildResult Run(const std::vector<std::string>& args, ChildOptions options = {},
                  const std::string& program = kSfdfix) const {
    options.workingDir = Utf8(dir.path());
    return RunChild(program, args, options);
  }

  TempDir dir;
  // Larger than every downsampled movie of the cases, as an original is: a smaller one
  // would bring sfdfix's note that the two look swapped.
  const Bytes original = Pattern((4 << 20) + SkipSize, 1, MarkerByte);
  const Bytes downsampled = MoviePattern(SkipSize + 5 * BlockSize + 99, 2);
  const Bytes old = Pattern(50000, 4);
};

enum class Before { Absent, OldFile };
enum class End { Finishes, Rejected, MissingInput, BodyWriteFails };

struct ReplaceCase {
  const char* name;
  Before before;
  End end;
  friend std::ostream& operator<<(std::ostream& os, const ReplaceCase& c) { return os << c.name; }
};

class ReplaceCaseTest : public ReplaceTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceCaseTest, TargetIsTheRepairOrAsItWas) {
  const ReplaceCase& c = GetParam();
#ifdef _WIN32
  if (c.end == End::BodyWriteFails) GTEST_SKIP() << "no file-size limit on Windows";
#endif
  if (c.before == Before::OldFile) WriteBytes(Path("t.sfd"), old);
  const std::set<std::string> before = Names();
  ChildOptions options;
  if (c.end == End::BodyWriteFails) options.fileSizeLimit = HeaderSize + 2 * BlockSize;
  const std::string first = c.end == End::Rejected ? "bad.sfd" : "o.sfd";
  const std::string second = c.end == End::MissingInput ? "none.sfd" : "d.sfd";

  const ChildResult result = Run({first, second, "t.sfd"}, options);

  const int status[] = {0, 1, 3, 4};
  EXPECT_EQ(result.status, status[static_cast<int>(c.end)]) << result.err;
  if (c.end == End::Finishes) {
    EXPECT_TRUE(ReadBytes(Path("t.sfd")) == ExpectedTarget(original, downsampled));
    std::set<std::string> expected = before;
    expected.insert("t.sfd");
    EXPECT_EQ(Names(), expected);
  } else {
    // As it was: absent stays absent, an old file keeps every byte, and no new file
    // is left beside it.
    EXPECT_EQ(Names(), before);
    if (c.before == Before::OldFile) {
      EXPECT_TRUE(ReadBytes(Path("t.sfd")) == old);
    }
    // Messages name the user's target, never the new file.
    EXPECT_EQ(result.err.find(".sfdfix-"), std::string::npos) << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replace, ReplaceCaseTest,
    ::testing::Values(
        ReplaceCase{"NewTarget", Before::Absent, End::Finishes},
        ReplaceCase{"OldTargetReplaced", Before::OldFile, End::Finishes},
        ReplaceCase{"RejectedLeavesNoTarget", Before::Absent, End::Rejected},
        ReplaceCase{"RejectedKeepsTheOldTarget", Before::OldFile, End::Rejected},
        ReplaceCase{"FailedOpenKeepsTheOldTarget", Before::OldFile, End::MissingInput},
        ReplaceCase{"FailedWriteLeavesNoTarget", Before::Absent, End::BodyWriteFails},
        ReplaceCase{"FailedWriteKeepsTheOldTarget", Before::OldFile, End::BodyWriteFails}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A target that is one of the inputs by identity is refused before anything is
// written: the inputs keep their bytes and no file appears.
struct IdentityCase {
  const char* name;
  const char* target;
  const char* input;   // which input it is: "o.sfd" or "d.sfd"
  const char* linkAs;  // "hard", "symbolic" or "" (a second spelling)
  friend std::ostream& operator<<(std::ostream& os, const IdentityCase& c) { return os << c.name; }
};

class IdentityTest : public ReplaceTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(IdentityTest, TargetThatIsAnInputIsRefused) {
  const IdentityCase& c = GetParam();
  const std::string linkAs = c.linkAs;
  if (linkAs == "hard") fs::create_hard_link(Path(c.input), Path(c.target));
  if (linkAs == "symbolic") {
    std::error_code error;
    fs::create_symlink(c.input, FromUtf8(Path(c.target)), error);
    if (error || !fs::exists(FromUtf8(Path(c.target)))) GTEST_SKIP() << "no symbolic links here";
  }
  const std::set<std::string> before = Names();

  const ChildResult result = Run({"o.sfd", "d.sfd", c.target});

  const std::string which =
      std::string(c.input) == "o.sfd" ? "the original o.sfd" : "the downsampled movie d.sfd";
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "sfdfix: Cannot create file " + std::string(c.target) +
                            ": the same file as " + which + "\n");
  EXPECT_EQ(Names(), before);
  EXPECT_TRUE(ReadBytes(Path("o.sfd")) == original);
  EXPECT_TRUE(ReadBytes(Path("d.sfd")) == downsampled);
}

const IdentityCase kIdentityCases[] = {
    {"HardLinkToTheOriginal", "t.sfd", "o.sfd", "hard"},
    {"HardLinkToTheDownsampled", "t.sfd", "d.sfd", "hard"},
    {"LinkToTheOriginal", "t.sfd", "o.sfd", "symbolic"},
    {"LinkToTheDownsampled", "t.sfd", "d.sfd", "symbolic"},
#ifdef _WIN32
    {"TheOriginalInOtherCase", "O.SFD", "o.sfd", ""},
    {"TheDownsampledAsDotSlash", ".\\d.sfd", "d.sfd", ""},
#else
    {"TheDownsampledAsDotSlash", "./d.sfd", "d.sfd", ""},
#endif
};

INSTANTIATE_TEST_SUITE_P(Replace, IdentityTest, ::testing::ValuesIn(kIdentityCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ReplaceTest, DeviceIsWrittenInPlace) {
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  const std::set<std::string> before = Names();
  const ChildResult result = Run({"o.sfd", "d.sfd", device});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, Lines(kSuccessLines));
  EXPECT_EQ(Names(), before);
}

#ifndef _WIN32
TEST_F(ReplaceTest, PermissionBitsAndLinksStay) {
  // An old target keeps its bits; a new one gets what a plain create gives.
  WriteBytes(Path("t.sfd"), old);
  fs::permissions(FromUtf8(Path("t.sfd")), fs::perms(0640));
  ASSERT_EQ(Run({"o.sfd", "d.sfd", "t.sfd"}).status, 0);
  EXPECT_EQ(fs::status(FromUtf8(Path("t.sfd"))).permissions(), fs::perms(0640));

  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_EQ(Run({"o.sfd", "d.sfd", "new.sfd"}).status, 0);
  EXPECT_EQ(fs::status(FromUtf8(Path("new.sfd"))).permissions(), fs::perms(0666 & ~mask));

  // A link as target: the file it leads to is replaced, and the link stays a link.
  fs::create_directory(dir.path() / "real");
  WriteBytes(Utf8(dir.path() / "real" / "movie.sfd"), old);
  fs::create_symlink(fs::path("real") / "movie.sfd", dir.path() / "link.sfd");
  ASSERT_EQ(Run({"o.sfd", "d.sfd", "link.sfd"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.sfd"));
  EXPECT_TRUE(ReadBytes(Utf8(dir.path() / "real" / "movie.sfd")) ==
              ExpectedTarget(original, downsampled));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "real"), fs::directory_iterator()),
            1);
}
#endif

// Something unforeseen in the job ends the program with status 5 and one line, and
// leaves the target as it was (the test build's names make the job throw or fault).
struct FaultCase {
  const char* name;
  const char* target;
  const char* err;  // the start of standard error
  friend std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.name; }
};

class FaultTest : public ReplaceTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, EndsWithStatusFiveAndOneLine) {
  const FaultCase& c = GetParam();
  WriteBytes(Path(c.target), old);
  const std::set<std::string> before = Names();
  const ChildResult result = Run({"o.sfd", "d.sfd", c.target}, {}, kHooked);
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_TRUE(ReadBytes(Path(c.target)) == old);
  // A C++ exception is unwound: the new file is removed too.
  if (std::string(c.name) == "Exception") {
    EXPECT_EQ(Names(), before);
  }
}

const FaultCase kFaultCases[] = {
    {"Exception", "throw-here.sfd", "sfdfix: internal error: injected fault\n"},
#ifdef _WIN32
    {"AccessViolation", "crash-here.sfd",
     "sfdfix: internal error: access violation writing address "},
#endif
};

INSTANTIATE_TEST_SUITE_P(Replace, FaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

#ifdef _WIN32
// A Ctrl+C on the console of a real process in the middle of the copy: the target is
// as it was, no new file stays, and the program ends with STATUS_CONTROL_C_EXIT.
TEST_F(ReplaceTest, CtrlCMidRepairLeavesTheTarget) {
  WriteBytes(Path("slow.sfd"), MoviePattern(4 << 20, 5));
  WriteBytes(Path("t.sfd"), old);
  const std::set<std::string> before = Names();
  ChildOptions options;
  options.interruptWhen = "Please wait, creating fixed SFD.\n";
  const ChildResult result = Run({"o.sfd", "slow.sfd", "t.sfd"}, options, kHooked);
  if (!result.interruptDelivered) GTEST_SKIP() << "no console event could be delivered here";
  EXPECT_EQ(static_cast<unsigned>(result.status), 0xC000013Au) << result.err;
  EXPECT_EQ(result.err, "sfdfix: interrupted; t.sfd was left as it was\n");
  EXPECT_TRUE(ReadBytes(Path("t.sfd")) == old);
  EXPECT_EQ(Names(), before);
}
#endif

#ifndef _WIN32
// A real signal to a real process in the middle of the copy (the test build's slow
// disk keeps it there): the target is as it was, no new file stays, and the program
// ends by that very signal.
class SignalTest : public ReplaceTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalTest, MidRepairLeavesTheTargetAndEndsByTheSignal) {
  WriteBytes(Path("slow.sfd"), MoviePattern(4 << 20, 5));
  WriteBytes(Path("t.sfd"), old);
  const std::set<std::string> before = Names();
  ChildOptions options;
  options.interruptWhen = "Please wait, creating fixed SFD.\n";
  options.interruptSignal = GetParam();
  const ChildResult result = Run({"o.sfd", "slow.sfd", "t.sfd"}, options, kHooked);
  EXPECT_EQ(result.signal, GetParam()) << result.status << " " << result.err;
  EXPECT_EQ(result.err, "sfdfix: interrupted; t.sfd was left as it was\n");
  EXPECT_TRUE(ReadBytes(Path("t.sfd")) == old);
  EXPECT_EQ(Names(), before);
}

INSTANTIATE_TEST_SUITE_P(Replace, SignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& testInfo) {
                           return std::string(strsignal(testInfo.param));
                         });

// A signal that sfdfix was started to ignore, by nohup or by a script's `trap '' SIG`,
// stays ignored: sent in the middle of the copy, the repair goes on to its end.
struct IgnoredCase {
  const char* name;
  int signal;
  std::vector<std::string> launcher;  // runs the command line after it
  friend std::ostream& operator<<(std::ostream& os, const IgnoredCase& c) { return os << c.name; }
};

class IgnoredSignalTest : public ReplaceTest, public ::testing::WithParamInterface<IgnoredCase> {};

TEST_P(IgnoredSignalTest, DoesNotStopTheRepair) {
  const IgnoredCase& c = GetParam();
  if (!fs::exists(c.launcher.front())) GTEST_SKIP() << "no " << c.launcher.front();
  const Bytes slow = MoviePattern(4 << 20, 5);
  // The downsampled movie, the original, the new file and the target.
  SKIP_WITHOUT_ROOM(dir.path(), 4 * (slow.size() + SkipSize));
  WriteBytes(Path("slow.sfd"), slow);
  // An original larger than its downsampled movie, as a real one is: a smaller one
  // would bring sfdfix's note that the two look swapped.
  const Bytes large = Pattern(slow.size() + SkipSize, 1, MarkerByte);
  WriteBytes(Path("o.sfd"), large);
  WriteBytes(Path("t.sfd"), old);
  std::vector<std::string> args(c.launcher.begin() + 1, c.launcher.end());
  args.insert(args.end(), {kHooked, "o.sfd", "slow.sfd", "t.sfd"});
  ChildOptions options;
  options.workingDir = Utf8(dir.path());
  options.interruptWhen = "Please wait, creating fixed SFD.\n";
  options.interruptSignal = c.signal;
  const ChildResult result = RunChild(c.launcher.front(), args, options);
  EXPECT_TRUE(result.interruptDelivered);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, Lines(kSuccessLines));
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(ReadBytes(Path("t.sfd")) == ExpectedTarget(large, slow));
}

const IgnoredCase kIgnoredCases[] = {
    {"HangUpUnderNohup", SIGHUP, {"/usr/bin/nohup"}},
    {"InterruptTrappedByTheShell", SIGINT, {"/bin/sh", "-c", "trap '' INT; exec \"$0\" \"$@\""}},
    {"TerminateTrappedByTheShell", SIGTERM, {"/bin/sh", "-c", "trap '' TERM; exec \"$0\" \"$@\""}},
};

INSTANTIATE_TEST_SUITE_P(Replace, IgnoredSignalTest, ::testing::ValuesIn(kIgnoredCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });
#endif

// An interrupt that the copy can no longer heed changes nothing: this movie has no
// block after its header, so the job never looks again, and its original is read
// slowly, so the interrupt comes while it runs. The target is replaced, the success
// line said, and the run ends with 0.
// On POSIX by each signal, on Windows by a Ctrl+C (the parameter is unused there).
class LateInterruptTest : public ReplaceTest, public ::testing::WithParamInterface<int> {};

TEST_P(LateInterruptTest, AfterTheLastChanceToStopEndsWithSuccess) {
  const Bytes body = MoviePattern(SkipSize, 6);
  WriteBytes(Path("slow-o.sfd"), original);
  WriteBytes(Path("short.sfd"), body);
  WriteBytes(Path("t.sfd"), old);
  ChildOptions options;
  options.interruptWhen = "Verifing SFD\n";
  options.interruptSignal = GetParam();
  const ChildResult result = Run({"slow-o.sfd", "short.sfd", "t.sfd"}, options, kHooked);
  if (!result.interruptDelivered) GTEST_SKIP() << "no console event could be delivered here";
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, Lines(kSuccessLines));
  EXPECT_EQ(result.err,
            "sfdfix: note: the downsampled movie short.sfd (6144 bytes) is 6144 bytes or shorter: "
            "the repaired movie is a header alone; check that it is the whole downsampled movie\n");
  EXPECT_TRUE(ReadBytes(Path("t.sfd")) == ExpectedTarget(original, body));
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Replace, LateInterruptTest, ::testing::Values(0),
                         [](const auto&) { return std::string("CtrlC"); });
#else
INSTANTIATE_TEST_SUITE_P(Replace, LateInterruptTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& testInfo) {
                           return std::string(strsignal(testInfo.param));
                         });
#endif

// Killed in the middle of the copy, with no chance to clean up: the new file had no
// name (Linux) or was marked for deletion (Windows), so nothing is left behind.
TEST_F(ReplaceTest, KillMidCopyLeavesTheTargetAndNothingElse) {
  for (const char* name : {"slow.sfd", "slow-hidden-first.sfd"}) {
    SCOPED_TRACE(name);
    WriteBytes(Path(name), MoviePattern(4 << 20, 5));
    WriteBytes(Path("t.sfd"), old);
    const std::set<std::string> before = Names();
    ChildOptions options;
    options.interruptWhen = "Please wait, creating fixed SFD.\n";
    options.interruptByKill = true;
    const ChildResult result = Run({"o.sfd", name, "t.sfd"}, options, kHooked);
    ASSERT_TRUE(result.interruptDelivered);
    EXPECT_NE(result.status, 0);
    EXPECT_TRUE(ReadBytes(Path("t.sfd")) == old);
#ifdef _WIN32
    EXPECT_EQ(Names(), before);
#else
    // The hidden name of a file system without O_TMPFILE is what a kill can leave;
    // the next repair of that target removes it.
    if (std::string(name) == "slow.sfd") {
      EXPECT_EQ(Names(), before);
    }
    ASSERT_EQ(Run({"o.sfd", "d.sfd", "t.sfd"}).status, 0);
    EXPECT_EQ(Names(), before);
#endif
    fs::remove(FromUtf8(Path(name)));
  }
}

// Another program that puts a file of its own in the target's place while the repair
// copies: the replace would throw that file away, so it fails instead, with no success
// line, and leaves the other program's file and nothing of its own. On both ways of
// writing the new file, and on Windows, where only a program outside Windows' share
// modes (here the host's mv under Wine) can do it.
TEST_F(ReplaceTest, TargetReplacedByAnotherProgramMeanwhileIsAFailure) {
  const Bytes theirs = Pattern(33333, 8);
  for (const char* name : {"slow.sfd", "slow-hidden-first.sfd"}) {
    SCOPED_TRACE(name);
    WriteBytes(Path(name), MoviePattern(4 << 20, 5));
    WriteBytes(Path("t.sfd"), old);
    WriteBytes(Path("theirs.sfd"), theirs);
    std::set<std::string> expected = Names();
    expected.erase("theirs.sfd");
    ChildOptions options;
    options.interruptWhen = "Please wait, creating fixed SFD.\n";
    options.actInstead = [&] { MoveOverByAnotherProgram(dir.path(), "theirs.sfd", "t.sfd"); };
    const ChildResult result = Run({"o.sfd", name, "t.sfd"}, options, kHooked);
    std::vector<std::string> lines = kSuccessLines;
    lines.back() = "Fixing failed, the target was left as it was.";
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_EQ(result.out, Lines(lines));
    EXPECT_EQ(result.err,
              "sfdfix: Cannot create file t.sfd: the file was moved or replaced while it was "
              "repaired\n");
    EXPECT_TRUE(ReadBytes(Path("t.sfd")) == theirs);
    EXPECT_EQ(Names(), expected);
    fs::remove(FromUtf8(Path(name)));
  }
}

// Long names: the new file's hidden name is cut to fit beside any target the folder
// takes, and a name longer than the folder takes is refused before any work.
TEST_F(ReplaceTest, LongNamesAreRepairedOnEveryWayOfWriting) {
  std::string twoByteLetters;
  for (int i = 0; i < 125; ++i) twoByteLetters += "\xC3\xA9";  // é
  const std::string names[] = {std::string(251, 'n') + ".sfd", twoByteLetters + ".sfd"};
  for (const std::string& target : names) {
    for (const char* way : {"d.sfd", "d-hidden-first.sfd"}) {
      SCOPED_TRACE(std::string(way) + " to a name of " + std::to_string(target.size()) + " bytes");
      if (!fs::exists(FromUtf8(Path(way))))
        fs::copy_file(FromUtf8(Path("d.sfd")), FromUtf8(Path(way)));
      for (const bool oldTarget : {false, true}) {
        if (oldTarget) WriteBytes(Path(target), old);
        const std::set<std::string> before = Names();
        const ChildResult result = Run({"o.sfd", way, target}, {}, kHooked);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(ReadBytes(Path(target)) == ExpectedTarget(original, downsampled));
        std::set<std::string> expected = before;
        expected.insert(target);
        EXPECT_EQ(Names(), expected);
        fs::remove(FromUtf8(Path(target)));
      }
    }
  }
  const std::set<std::string> before = Names();
  const ChildResult tooLong = Run({"o.sfd", "d.sfd", std::string(252, 'n') + ".sfd"});
  EXPECT_EQ(tooLong.status, 3);
  EXPECT_EQ(tooLong.out, "") << "refused before any work";
  EXPECT_EQ(Names(), before);
}

// Two repairs onto one name that does not exist yet, both under way before either is
// finished: each waits, its new file made, until both are there and the test opens the
// gate (were one to start only after the other had finished, it would rightly replace
// that old target). The name holds nothing until a repair is finished, so the second to
// finish fails at its replace, with no success line, and the target is the first one's
// whole movie.
TEST_F(ReplaceTest, TwoRepairsOntoOneNewNameOneWinsWhole) {
  WriteBytes(Path("gated-a.sfd"), MoviePattern(1 << 20, 6));
  WriteBytes(Path("gated-b.sfd"), MoviePattern(1 << 20, 7));
  WriteBytes(Path("o2.sfd"), original);  // an original of its own: each holds its inputs
  WriteBytes(Path("gate"), {});
  std::atomic<int> underWay{0};
  ChildOptions options;
  options.interruptWhen = "Verifing SFD\n";
  options.actInstead = [&] {
    if (++underWay == 2) fs::remove(FromUtf8(Path("gate")));
  };
  ChildResult a;
  std::thread first([&] { a = Run({"o.sfd", "gated-a.sfd", "t.sfd"}, options, kHooked); });
  const ChildResult b = Run({"o2.sfd", "gated-b.sfd", "t.sfd"}, options, kHooked);
  first.join();
  EXPECT_EQ(underWay, 2);
  ASSERT_EQ((a.status == 0) + (b.status == 0), 1) << a.err << b.err;
  const ChildResult& won = a.status == 0 ? a : b;
  const ChildResult& lost = a.status == 0 ? b : a;
  EXPECT_EQ(won.out, Lines(kSuccessLines));
  EXPECT_EQ(lost.status, 3) << lost.err;
  EXPECT_EQ(lost.out.find(kSuccessLines.back()), std::string::npos);
  EXPECT_EQ(lost.err, "sfdfix: Cannot create file t.sfd: " +
                          PALVORIN_REASON(EEXIST, ERROR_ALREADY_EXISTS) + "\n");
  const Bytes winner = ReadBytes(Path(a.status == 0 ? "gated-a.sfd" : "gated-b.sfd"));
  EXPECT_TRUE(ReadBytes(Path("t.sfd")) == ExpectedTarget(original, winner));
  EXPECT_EQ(Names().count("t.sfd"), 1u);
  EXPECT_EQ(Names().size(), 7u) << "a new file was left behind";
}

#ifndef _WIN32
// What a careless replace gets wrong, on real files: links, other users' files and
// folders, devices and names. Each case names the status and the start of the error,
// and everything around the target must be as it was.
struct HostileCase {
  const char* name;
  bool needsRoot;
  // Makes the case in the folder; returns the target to name, or kCannotMake to skip.
  std::string (*make)(const fs::path& dir);
  const char* downsampled;
  int status;
  const char* err;  // the start of standard error after "sfdfix: "
  // Runs as this "UID:GID", in that group alone, through setpriv; null for the tests' user.
  const char* asUser;
};

std::string LoopingLink(const fs::path& dir) {
  fs::create_symlink("self.sfd", dir / "self.sfd");
  return "self.sfd";
}
std::string DanglingLink(const fs::path& dir) {
  fs::create_symlink("nowhere/else.sfd", dir / "dangling.sfd");
  return "dangling.sfd";
}
std::string EmptyPath(const fs::path&) {
  return "";
}
std::string Plain(const fs::path&) {
  return "t.sfd";
}
// Another user's writable file in a sticky folder: the rename's own rule forbids a
// replace there, so the repair is refused before it starts.
std::string OthersFileInStickyFolder(const fs::path& dir) {
  fs::create_directory(dir / "sticky");
  ::chmod((dir / "sticky").c_str(), 01777);
  WriteBytes(Utf8(dir / "sticky" / "t.sfd"), Pattern(5000, 9));
  ::chmod((dir / "sticky" / "t.sfd").c_str(), 0666);
  return "sticky/t.sfd";
}
// A folder the user may not write in, holding a file of the user's own.
std::string OwnFileInReadOnlyFolder(const fs::path& dir) {
  fs::create_directory(dir / "ro");
  WriteBytes(Utf8(dir / "ro" / "t.sfd"), Pattern(5000, 9));
  // As root the file becomes nobody's; as any other user it stays the user's own.
  [[maybe_unused]] const int given = ::chown((dir / "ro" / "t.sfd").c_str(), 65534, 65534);
  ::chmod((dir / "ro").c_str(), 0555);
  return "ro/t.sfd";
}
// A shared folder, and a file that user 4001 may write as a member of its group 5000,
// but that belongs to user 4002: a replace would make it 4001's.
std::string OthersGroupWritableFileInASharedFolder(const fs::path& dir) {
  fs::create_directory(dir / "shared");
  ::chmod((dir / "shared").c_str(), 0777);
  WriteBytes(Utf8(dir / "shared" / "t.sfd"), Pattern(5000, 9));
  EXPECT_EQ(::chown((dir / "shared" / "t.sfd").c_str(), 4002, 5000), 0) << "needs root";
  ::chmod((dir / "shared" / "t.sfd").c_str(), 0660);
  return "shared/t.sfd";
}
// A folder that keeps every name (chattr +a): an old target there cannot be replaced,
// nor a new file with a hidden name removed. One that takes no name at all (chattr +i)
// is told as such, not as a folder that must be writable.
std::string AppendOnlyFolder(const fs::path& dir, bool oldTarget, const char* flag = "+a") {
  fs::create_directory(dir / "append");
  if (oldTarget) WriteBytes(Utf8(dir / "append" / "t.sfd"), Pattern(5000, 9));
  if (RunChild("/usr/bin/chattr", {flag, Utf8(dir / "append")}).status != 0) return kCannotMake;
  return "append/t.sfd";
}
std::string OldTargetInAnAppendOnlyFolder(const fs::path& dir) {
  return AppendOnlyFolder(dir, true);
}
std::string NewNameOnTheHiddenWayInAnAppendOnlyFolder(const fs::path& dir) {
  fs::copy_file(dir / "d.sfd", dir / "d-hidden-first.sfd");
  return AppendOnlyFolder(dir, false);
}
std::string OldTargetInAnImmutableFolder(const fs::path& dir) {
  return AppendOnlyFolder(dir, true, "+i");
}
std::string NewNameInAnImmutableFolder(const fs::path& dir) {
  return AppendOnlyFolder(dir, false, "+i");
}
// A block device, its bytes in a file of the folder: a loop device.
std::string LoopDevice(const fs::path& dir) {
  WriteBytes(Utf8(dir / "disk.img"), Pattern(1 << 20, 9));
  const ChildResult made =
      RunChild("/usr/sbin/losetup", {"--find", "--show", Utf8(dir / "disk.img")});
  if (made.status != 0 || made.out.empty()) return kCannotMake;
  return made.out.substr(0, made.out.find('\n'));
}
// A node of the zero device, made by mknod in the folder: a device by its number.
std::string ZeroDeviceNode(const fs::path& dir) {
  if (::mknod((dir / "zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0) return kCannotMake;
  return "zero";
}
std::string ZeroDevice(const fs::path&) {
  return "/dev/zero";
}

class HostileTest : public ReplaceTest, public ::testing::WithParamInterface<HostileCase> {};

// Every file under the folder, links as links, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = Utf8(entry.path().lexically_relative(dir));
    if (entry.is_symlink()) {
      tree[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      const Bytes bytes = ReadBytes(Utf8(entry.path()));
      tree[name] = std::string(bytes.begin(), bytes.end());
    } else {
      tree[name] = "folder";
    }
  }
  return tree;
}

TEST_P(HostileTest, IsRefusedAndLeavesEverythingAsItWas) {
  const HostileCase& c = GetParam();
  if ((c.needsRoot || c.asUser != nullptr) && ::geteuid() != 0) GTEST_SKIP() << "needs root";
  if (c.asUser != nullptr) ::chmod(dir.path().c_str(), 0755);
  const std::string target = c.make(dir.path());
  if (target == kCannotMake) GTEST_SKIP() << "the case cannot be made here";
  const auto before = Tree(dir.path());
  std::vector<std::string> args = {"o.sfd", c.downsampled, target};
  std::string program = kHooked;
  if (c.asUser != nullptr) {
    const std::string user = c.asUser;
    const size_t colon = user.find(':');
    args.insert(args.begin(), {"--reuid=" + user.substr(0, colon),
                               "--regid=" + user.substr(colon + 1), "--clear-groups", kHooked});
    program = "/usr/bin/setpriv";
    for (const char* input : {"o.sfd", "d.sfd"}) ::chmod(Path(input).c_str(), 0644);
  }

  const ChildResult result = Run(args, {}, program);

  EXPECT_EQ(result.status, c.status) << result.err;
  EXPECT_EQ(result.out, "") << "refused before any work";
  EXPECT_EQ(result.err.rfind(std::string("sfdfix: ") + c.err, 0), 0u) << result.err;
  EXPECT_EQ(Tree(dir.path()), before);
  // So that the folder can be removed.
  ::chmod((dir.path() / "ro").c_str(), 0755);
  if (fs::exists(dir.path() / "append"))
    RunChild("/usr/bin/chattr", {"-a", "-i", Utf8(dir.path() / "append")});
  if (target.rfind("/dev/loop", 0) == 0) RunChild("/usr/sbin/losetup", {"-d", target});
}

const HostileCase kHostileCases[] = {
    {"LoopingLink", false, LoopingLink, "d.sfd", 3,
     "Cannot create file self.sfd: Too many levels of symbolic links", nullptr},
    {"LinkToNothing", false, DanglingLink, "d.sfd", 3,
     "Cannot create file dangling.sfd: No such file or directory", nullptr},
    {"EmptyTarget", false, EmptyPath, "d.sfd", 3, "Cannot create file : No such file", nullptr},
    {"ZeroDeviceAsDownsampled", false, Plain, "/dev/zero", 3,
     "Cannot open file /dev/zero: a device, not a file", nullptr},
    {"RandomDeviceAsDownsampled", false, Plain, "/dev/urandom", 3,
     "Cannot open file /dev/urandom: a device, not a file", nullptr},
    {"ZeroDeviceAsTarget", false, ZeroDevice, "d.sfd", 3,
     "Cannot create file /dev/zero: a device, not a file", nullptr},
    {"ZeroDeviceNodeAsTarget", true, ZeroDeviceNode, "d.sfd", 3,
     "Cannot create file zero: a device, not a file", nullptr},
    {"LoopDeviceAsTarget", true, LoopDevice, "d.sfd", 3, "Cannot create file /dev/loop", nullptr},
    {"OthersFileInAStickyFolder", true, OthersFileInStickyFolder, "d.sfd", 3,
     "Cannot create file sticky/t.sfd: Operation not permitted", "65534:65534"},
    {"OwnFileInAReadOnlyFolder", true, OwnFileInReadOnlyFolder, "d.sfd", 3,
     "Cannot create file ro/t.sfd: Permission denied (a repair is written beside its target "
     "first, so the folder must be writable)",
     "65534:65534"},
    {"OthersGroupWritableFileInASharedFolder", true, OthersGroupWritableFileInASharedFolder,
     "d.sfd", 3,
     "Cannot create file shared/t.sfd: the file belongs to another user, and a repair would "
     "take it from them (run sfdfix as that user or as root, or remove the file first)",
     "4001:5000"},
    {"OldTargetInAnAppendOnlyFolder", true, OldTargetInAnAppendOnlyFolder, "d.sfd", 3,
     "Cannot create file append/t.sfd: the folder is append-only or immutable", nullptr},
    {"NewNameOnTheHiddenWayInAnAppendOnlyFolder", true, NewNameOnTheHiddenWayInAnAppendOnlyFolder,
     "d-hidden-first.sfd", 3,
     "Cannot create file append/t.sfd: the folder is append-only or immutable", nullptr},
    {"OldTargetInAnImmutableFolder", true, OldTargetInAnImmutableFolder, "d.sfd", 3,
     "Cannot create file append/t.sfd: the folder is append-only or immutable", nullptr},
    {"NewNameInAnImmutableFolder", true, NewNameInAnImmutableFolder, "d.sfd", 3,
     "Cannot create file append/t.sfd: the folder is append-only or immutable", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Replace, HostileTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Another user's link or file in a sticky folder such as /tmp is written only where the
// shell's ">" would write it: with fs.protected_symlinks and fs.protected_regular on,
// not at all, and the file of root's that a planted link leads to is left alone.
class StickyFolderTest : public ReplaceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StickyFolderTest, OthersNameIsWrittenOnlyAsTheShellWould) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to plant a name of another user";
  const bool link = GetParam();
  fs::create_directory(dir.path() / "shared");
  ::chmod((dir.path() / "shared").c_str(), 01777);
  const std::string planted = Path("shared/t.sfd");
  // The file that a write through the name would change.
  const std::string reached = link ? Path("mine.sfd") : planted;
  WriteBytes(reached, old);
  if (link) fs::create_symlink(Path("mine.sfd"), FromUtf8(planted));
  ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
  const bool shellRefuses = RunChild("/bin/sh", {"-c", ": >> " + planted}).status != 0;

  const ChildResult result = Run({"o.sfd", "d.sfd", "shared/t.sfd"});

  if (shellRefuses) {
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "sfdfix: Cannot create file shared/t.sfd: Permission denied\n");
    EXPECT_TRUE(ReadBytes(reached) == old);
  } else {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ReadBytes(reached) == ExpectedTarget(original, downsampled));
  }
  EXPECT_EQ(fs::is_symlink(FromUtf8(planted)), link);
}

INSTANTIATE_TEST_SUITE_P(Replace, StickyFolderTest, ::testing::Bool(), [](const auto& testInfo) {
  return std::string(testInfo.param ? "LinkOfAnotherUser" : "FileOfAnotherUser");
});

// Another user's file repaired by root keeps its owner, its bits and its extended
// attributes (ACLs live there too): its owner is not locked out of it.
TEST_F(ReplaceTest, OthersFileRepairedByRootKeepsOwnerModeAndAttributes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  WriteBytes(Path("t.sfd"), old);
  ASSERT_EQ(::chown(Path("t.sfd").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(Path("t.sfd").c_str(), 0600), 0);
  const bool attributes = ::setxattr(Path("t.sfd").c_str(), "user.palvorin", "kept", 4, 0) == 0;

  ASSERT_EQ(Run({"o.sfd", "d.sfd", "t.sfd"}).status, 0);

  struct stat info {};
  ASSERT_EQ(::stat(Path("t.sfd").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  if (attributes) {
    char value[8] = {};
    EXPECT_EQ(::getxattr(Path("t.sfd").c_str(), "user.palvorin", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  }
  EXPECT_TRUE(ReadBytes(Path("t.sfd")) == ExpectedTarget(original, downsampled));
}

// A replace that the system refuses at the very end, on a real case: a file bind-mounted
// over the target cannot be renamed over. No success line, status 3, the target as
// it was, and nothing left beside it, on both ways of writing the new file.
TEST_F(ReplaceTest, ReplaceRefusedAtTheEndIsAFailureWithNoSuccessLine) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to bind-mount a file";
  WriteBytes(Path("t.sfd"), old);
  WriteBytes(Path("cover.sfd"), old);
  if (RunChild("/bin/mount", {"--bind", Path("cover.sfd"), Path("t.sfd")}).status != 0)
    GTEST_SKIP() << "bind mounts are not allowed here";
  fs::copy_file(FromUtf8(Path("d.sfd")), FromUtf8(Path("d-hidden-first.sfd")));
  for (const char* way : {"d.sfd", "d-hidden-first.sfd"}) {
    SCOPED_TRACE(way);
    const std::set<std::string> before = Names();
    const ChildResult result = Run({"o.sfd", way, "t.sfd"}, {}, kHooked);
    std::vector<std::string> lines = kSuccessLines;
    lines.back() = "Fixing failed, the target was left as it was.";
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, Lines(lines));
    EXPECT_EQ(result.err, "sfdfix: Cannot create file t.sfd: Device or resource busy\n");
    EXPECT_TRUE(ReadBytes(Path("t.sfd")) == old);
    EXPECT_EQ(Names(), before);
  }
  RunChild("/bin/umount", {Path("t.sfd")});
}

// Places where a repair must succeed, each with what it must keep there: a name that
// looks like the kernel's mark for a removed file, a folder deeper than PATH_MAX
// (reached relatively), a new name on the unnamed way in a folder that keeps its names,
// a folder whose default ACL the new file would inherit, a capability that root keeps.
struct PlaceCase {
  const char* name;
  bool needsRoot;
  const char* downsampled;
  // Makes the case; returns the folder to run in (relative to the test's folder) and
  // sets the target's name there, or returns kCannotMake.
  std::string (*make)(const fs::path& dir, std::string& target);
  // Checks what the case must keep, on the repaired target.
  void (*check)(const std::string& target);
  friend std::ostream& operator<<(std::ostream& os, const PlaceCase& c) { return os << c.name; }
};

std::string NameLikeTheKernelsMark(const fs::path& dir, std::string& target) {
  target = "movie (deleted)";
  WriteBytes(Utf8(dir / target), Pattern(5000, 9));
  return ".";
}
// About 5000 bytes of folders, made one at a time relative to the last: the inputs and
// the target side by side at the bottom, reached by short names from there.
constexpr int kDeepSteps = 25;
const std::string kDeepStep(200, 'f');
const char kDeep[] = "deep";

// The folder at the bottom, opened step by step from `dir`.
Descriptor DeepBottom(const fs::path& dir, bool make) {
  Descriptor folder(::open(dir.c_str(), O_PATH | O_DIRECTORY));
  for (int depth = 0; depth < kDeepSteps && folder.Valid(); ++depth) {
    if (make && ::mkdirat(folder.Get(), kDeepStep.c_str(), 0755) != 0) return Descriptor();
    folder.Reset(::openat(folder.Get(), kDeepStep.c_str(), O_PATH | O_DIRECTORY));
  }
  return folder;
}
bool WriteAt(int folder, const char* name, const Bytes& bytes) {
  const Descriptor file(::openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC, 0644));
  return file.Valid() &&
         ::write(file.Get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}
std::string DeepFolder(const fs::path& dir, bool oldTarget, std::string& target) {
  const Descriptor bottom = DeepBottom(dir, true);
  if (!bottom.Valid()) return kCannotMake;
  for (const char* input : {"o.sfd", "d.sfd"})
    if (!WriteAt(bottom.Get(), input, ReadBytes(Utf8(dir / input)))) return kCannotMake;
  target = "t.sfd";
  if (oldTarget && !WriteAt(bottom.Get(), "t.sfd", Pattern(5000, 9))) return kCannotMake;
  return kDeep;
}
std::string OldTargetInADeepFolder(const fs::path& dir, std::string& target) {
  return DeepFolder(dir, true, target);
}
std::string NewNameInADeepFolder(const fs::path& dir, std::string& target) {
  return DeepFolder(dir, false, target);
}
std::string NewNameUnnamedInAnAppendOnlyFolder(const fs::path& dir, std::string& target) {
  target = "append/t.sfd";
  fs::create_directory(dir / "append");
  if (RunChild("/usr/bin/chattr", {"+a", Utf8(dir / "append")}).status != 0) return kCannotMake;
  return ".";
}
std::string OldTargetWithoutAclInAFolderWithADefaultOne(const fs::path& dir, std::string& target) {
  target = "acl/t.sfd";
  fs::create_directory(dir / "acl");
  WriteBytes(Utf8(dir / target), Pattern(5000, 9));
  ::chmod(Utf8(dir / target).c_str(), 0640);
  if (RunChild("/usr/bin/setfacl", {"-d", "-m", "u:4005:rwx", Utf8(dir / "acl")}).status != 0)
    return kCannotMake;
  return ".";
}
void HasNoAcl(const std::string& target) {
  EXPECT_LT(::getxattr(target.c_str(), "system.posix_acl_access", nullptr, 0), 0)
      << "the folder's default ACL was added";
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}
std::string OldTargetWithAnAcl(const fs::path& dir, std::string& target) {
  target = "t.sfd";
  WriteBytes(Utf8(dir / target), Pattern(5000, 9));
  if (RunChild("/usr/bin/setfacl", {"-m", "u:4006:r", Utf8(dir / target)}).status != 0)
    return kCannotMake;
  return ".";
}
void HasItsAcl(const std::string& target) {
  const ChildResult acl = RunChild("/usr/bin/getfacl", {"-c", target});
  EXPECT_NE(acl.out.find("user:4006:r--"), std::string::npos) << acl.out;
}
// A capability on another user's file: root's repair keeps the owner and, since the
// owner is given first, the capability (a change of owner clears it).
std::string CapabilityOnAnotherUsersFile(const fs::path& dir, std::string& target) {
  target = "t.sfd";
  WriteBytes(Utf8(dir / target), Pattern(5000, 9));
  if (::chown(Utf8(dir / target).c_str(), 4002, 5000) != 0 ||
      RunChild("/usr/sbin/setcap", {"cap_net_raw+ep", Utf8(dir / target)}).status != 0)
    return kCannotMake;
  return ".";
}
void HasItsCapabilityAndOwner(const std::string& target) {
  EXPECT_GT(::getxattr(target.c_str(), "security.capability", nullptr, 0), 0)
      << "the capability was lost";
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4002u);
  EXPECT_EQ(info.st_gid, 5000u);
}
void NothingMore(const std::string&) {}

class PlaceTest : public ReplaceTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(PlaceTest, IsRepairedAndKeepsWhatItHad) {
  const PlaceCase& c = GetParam();
  if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root";
  fs::copy_file(FromUtf8(Path("d.sfd")), FromUtf8(Path("d-hidden-first.sfd")));
  std::string target;
  const std::string where = c.make(dir.path(), target);
  if (where == kCannotMake) GTEST_SKIP() << "the case cannot be made here";
  const bool deep = where == kDeep;
  ChildResult result;
  if (deep) {
    // The child starts in the deep folder, which no path reaches: the test moves there
    // by its descriptor and back, as a shell's steps would.
    const Descriptor here(::open(".", O_PATH | O_DIRECTORY));
    const Descriptor bottom = DeepBottom(dir.path(), false);
    ASSERT_EQ(::fchdir(bottom.Get()), 0);
    result = RunChild(kHooked, {"o.sfd", c.downsampled, target});
    ASSERT_EQ(::fchdir(here.Get()), 0);
  } else {
    result = Run({"o.sfd", c.downsampled, target}, {}, kHooked);
  }
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, Lines(kSuccessLines));
  if (deep) {
    const Descriptor bottom = DeepBottom(dir.path(), false);
    ASSERT_TRUE(bottom.Valid());
    const Descriptor repaired(::openat(bottom.Get(), target.c_str(), O_RDONLY));
    ASSERT_TRUE(repaired.Valid());
    const Bytes expected = ExpectedTarget(original, downsampled);
    Bytes bytes(expected.size() + 1);
    EXPECT_EQ(::read(repaired.Get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(expected.size()));
    bytes.resize(expected.size());
    EXPECT_TRUE(bytes == expected) << "not the whole repair";
  } else {
    EXPECT_TRUE(ReadBytes(Path(target)) == ExpectedTarget(original, downsampled))
        << "not the whole repair";
    c.check(Path(target));
  }
  if (fs::exists(dir.path() / "append"))
    RunChild("/usr/bin/chattr", {"-a", Utf8(dir.path() / "append")});
}

const PlaceCase kPlaceCases[] = {
    {"NameLikeTheKernelsMarkForARemovedFile", false, "d.sfd", NameLikeTheKernelsMark, NothingMore},
    {"NameLikeTheKernelsMarkOnTheHiddenWay", false, "d-hidden-first.sfd", NameLikeTheKernelsMark,
     NothingMore},
    {"OldTargetInAFolderDeeperThanPathMax", false, "d.sfd", OldTargetInADeepFolder, NothingMore},
    {"NewNameInAFolderDeeperThanPathMax", false, "d.sfd", NewNameInADeepFolder, NothingMore},
    {"NewNameOnTheUnnamedWayInAnAppendOnlyFolder", true, "d.sfd",
     NewNameUnnamedInAnAppendOnlyFolder, NothingMore},
    {"OldTargetWithoutAclInAFolderWithADefaultAcl", false, "d.sfd",
     OldTargetWithoutAclInAFolderWithADefaultOne, HasNoAcl},
    {"OldTargetWithoutAclOnTheHiddenWay", false, "d-hidden-first.sfd",
     OldTargetWithoutAclInAFolderWithADefaultOne, HasNoAcl},
    {"OldTargetWithAnAcl", false, "d.sfd", OldTargetWithAnAcl, HasItsAcl},
    {"CapabilityOfAnotherUsersFileKeptByRoot", true, "d.sfd", CapabilityOnAnotherUsersFile,
     HasItsCapabilityAndOwner},
};

INSTANTIATE_TEST_SUITE_P(Replace, PlaceTest, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A standard output that is closed (`>&-`) stays closed to sfdfix's files: its first
// line fails with EBADF and status 6, as coreutils' do, and no file gets the lines.
TEST_F(ReplaceTest, ClosedStandardOutputIsAWriteError) {
  const ChildResult result =
      Run({"-c", "exec \"$0\" \"$@\" >&-", kSfdfix, "o.sfd", "d.sfd", "t.sfd"}, {}, "/bin/sh");
  EXPECT_EQ(result.status, 6);
  EXPECT_EQ(result.err, "sfdfix: write error: Bad file descriptor\n");
  EXPECT_TRUE(ReadBytes(Path("t.sfd")) == ExpectedTarget(original, downsampled));
}

// A full disk is a small file system of its own (a 256 KiB tmpfs), not a device: the
// body's write fails with ENOSPC, the failure line says the target was left as it was,
// and it was, on both ways of writing the new file.
TEST_F(ReplaceTest, FullSmallFileSystemKeepsTheOldTarget) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to mount a small file system";
  fs::create_directory(dir.path() / "small");
  if (RunChild("/bin/mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", Path("small")}).status !=
      0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  const Bytes big = MoviePattern(1 << 20, 5);
  for (const char* way : {"big.sfd", "big-hidden-first.sfd"}) {
    SCOPED_TRACE(way);
    WriteBytes(Path(way), big);
    WriteBytes(Path("small/t.sfd"), old);
    const ChildResult result = Run({"o.sfd", way, "small/t.sfd"}, {}, kHooked);
    std::vector<std::string> lines = kSuccessLines;
    lines.back() = "Fixing failed, the target was left as it was.";
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.out, Lines(lines));
    EXPECT_EQ(result.err, "sfdfix: Cannot write file small/t.sfd: No space left on device\n");
    EXPECT_TRUE(ReadBytes(Path("small/t.sfd")) == old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "small"), fs::directory_iterator()),
              1);
  }
  RunChild("/bin/umount", {Path("small")});
}

// A flush of the finished file that fails, as a failing disk's: a write error with the
// failure line, and the old target as it was.
TEST_F(ReplaceTest, FailedFlushIsAWriteErrorAndKeepsTheOldTarget) {
  fs::copy_file(FromUtf8(Path("d.sfd")), FromUtf8(Path("d-flush-fails.sfd")));
  WriteBytes(Path("t.sfd"), old);
  const std::set<std::string> before = Names();
  const ChildResult result = Run({"o.sfd", "d-flush-fails.sfd", "t.sfd"}, {}, kHooked);
  std::vector<std::string> lines = kSuccessLines;
  lines.back() = "Fixing failed, the target was left as it was.";
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.out, Lines(lines));
  EXPECT_EQ(result.err, "sfdfix: Cannot write file t.sfd: Input/output error\n");
  EXPECT_TRUE(ReadBytes(Path("t.sfd")) == old);
  EXPECT_EQ(Names(), before);
}

// A device written in place says so when interrupted: it may hold part of the repair.
TEST_F(ReplaceTest, InterruptedDeviceIsNotSaidToBeAsItWas) {
  WriteBytes(Path("slow.sfd"), MoviePattern(4 << 20, 5));
  ChildOptions options;
  options.interruptWhen = "Please wait, creating fixed SFD.\n";
  options.interruptSignal = SIGINT;
  const ChildResult result = Run({"o.sfd", "slow.sfd", "/dev/null"}, options, kHooked);
  EXPECT_EQ(result.signal, SIGINT);
  EXPECT_EQ(result.err,
            "sfdfix: interrupted; /dev/null is a device and may hold part of the "
            "repair\n");
}

// The ways a new file takes the target's place, as one table: made unnamed or under a
// hidden name, onto a new name or an old target, and what may happen meanwhile: another
// program takes the name, the old target's mode and owner change during the copy, or
// the system crashes (a small XFS shut down as a power cut would: what no flush forced
// to the disk is lost, the end of its journal included, so a rename whose folder was not
// flushed goes too; the test build starts no writeout early, so a new file's bytes are
// on the disk only by its flush).
enum class Way { Unnamed, Hidden };
enum class Onto { NewName, OldTarget };
enum class Meanwhile { RaceAtTheName, ModeAndOwnerChanged, Crash };

using WayCase = std::tuple<Way, Onto, Meanwhile>;

class WayTest : public ReplaceTest, public ::testing::WithParamInterface<WayCase> {
 protected:
  void TearDown() override {
    if (mounted) RunChild("/bin/umount", {Utf8(dir.path() / "mnt")});
  }
  // A fresh XFS of its own at mnt/, in a loop file; false where none can be had.
  bool MountXfs() {
    const std::string image = Path("xfs.img");
    fs::create_directory(dir.path() / "mnt");
    if (RunChild("/usr/bin/truncate", {"-s", "320M", image}).status != 0 ||
        RunChild("/usr/sbin/mkfs.xfs", {"-q", image}).status != 0)
      return false;
    return Remount();
  }
  bool Remount() {
    if (mounted) RunChild("/bin/umount", {Utf8(dir.path() / "mnt")});
    mounted =
        RunChild("/bin/mount", {"-o", "loop", Path("xfs.img"), Utf8(dir.path() / "mnt")}).status ==
        0;
    return mounted;
  }
  void Crash() {
    ASSERT_EQ(
        RunChild("/usr/sbin/xfs_io", {"-x", "-c", "shutdown", Utf8(dir.path() / "mnt")}).status, 0);
  }
  // The names in mnt/, but for the hidden ones a crash may leave for the next repair.
  std::set<std::string> MountedNames() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path() / "mnt")) {
      const std::string name = Utf8(entry.path().filename());
      if (name.find(".sfdfix-") == std::string::npos) names.insert(name);
    }
    return names;
  }
  bool mounted = false;
};

std::string WayCaseName(const ::testing::TestParamInfo<WayCase>& info) {
  const char* ways[] = {"Unnamed", "Hidden"};
  const char* ontos[] = {"NewName", "OldTarget"};
  const char* meanwhiles[] = {"RaceAtTheName", "ModeAndOwnerChanged", "Crash"};
  return std::string(ways[static_cast<int>(std::get<0>(info.param))]) +
         ontos[static_cast<int>(std::get<1>(info.param))] +
         meanwhiles[static_cast<int>(std::get<2>(info.param))];
}

TEST_P(WayTest, TargetIsTheWholeRepairOrAsItWas) {
  const auto [way, onto, meanwhile] = GetParam();
  const bool root = ::geteuid() == 0;
  if (meanwhile == Meanwhile::ModeAndOwnerChanged && onto == Onto::NewName)
    GTEST_SKIP() << "a new name has no mode or owner to change";
  const std::string input = way == Way::Unnamed ? "slow.sfd" : "slow-hidden-first.sfd";
  const Bytes body = MoviePattern(2 << 20, 5);
  WriteBytes(Path(input), body);
  const Bytes theirs = Pattern(33333, 8);
  const Bytes repair = ExpectedTarget(original, body);

  if (meanwhile == Meanwhile::Crash) {
    if (!root) GTEST_SKIP() << "needs root, to mount and shut down a file system";
    if (!MountXfs()) GTEST_SKIP() << "no XFS in a loop file here";
    // Three repairs that said they succeeded, each crashed at once, then one crashed in
    // the middle of its copy.
    for (int run = 0; run < 4; ++run) {
      const bool midCopy = run == 3;
      SCOPED_TRACE(midCopy ? "crashed mid-copy" : "crashed after the success line");
      fs::remove(dir.path() / "mnt" / "t.sfd");
      if (onto == Onto::OldTarget) WriteBytes(Utf8(dir.path() / "mnt" / "t.sfd"), old);
      ::sync();
      ChildOptions options;
      options.interruptWhen =
          midCopy ? "Please wait, creating fixed SFD.\n" : kSuccessLines.back() + "\n";
      options.actInstead = [&] { Crash(); };
      const ChildResult result = Run({"o.sfd", input, "mnt/t.sfd"}, options, kHooked);
      if (!midCopy) {
        EXPECT_EQ(result.status, 0) << result.err;
      }
      ASSERT_TRUE(Remount());
      const fs::path target = dir.path() / "mnt" / "t.sfd";
      if (!midCopy) {
        EXPECT_TRUE(ReadBytes(Utf8(target)) == repair) << "the repair is not on the disk";
      } else if (onto == Onto::OldTarget) {
        EXPECT_TRUE(ReadBytes(Utf8(target)) == old);
      } else {
        EXPECT_FALSE(fs::exists(target));
      }
      const bool named = !midCopy || onto == Onto::OldTarget;
      EXPECT_EQ(MountedNames(), named ? std::set<std::string>{"t.sfd"} : std::set<std::string>{});
    }
    return;
  }

  if (onto == Onto::OldTarget) WriteBytes(Path("t.sfd"), old);
  WriteBytes(Path("theirs.sfd"), theirs);
  std::set<std::string> expected = Names();
  expected.insert("t.sfd");
  ChildOptions options;
  options.interruptWhen = "Please wait, creating fixed SFD.\n";
  bool privateMeanwhile = true;
  options.actInstead = [&] {
    if (meanwhile == Meanwhile::RaceAtTheName) {
      MoveOverByAnotherProgram(dir.path(), "theirs.sfd", "t.sfd");
      return;
    }
    ::chmod(Path("t.sfd").c_str(), 0600);
    if (root) {
      EXPECT_EQ(::chown(Path("t.sfd").c_str(), 4002, 5000), 0);
    }
    // Until the replace the new file is its owner's alone.
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (Utf8(entry.path().filename()).find(".sfdfix-") != std::string::npos)
        privateMeanwhile =
            privateMeanwhile && (fs::status(entry.path()).permissions() &
                                 (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none;
  };
  const ChildResult result = Run({"o.sfd", input, "t.sfd"}, options, kHooked);

  if (meanwhile == Meanwhile::RaceAtTheName) {
    expected.erase("theirs.sfd");
    std::vector<std::string> lines = kSuccessLines;
    lines.back() = "Fixing failed, the target was left as it was.";
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_EQ(result.out, Lines(lines));
    EXPECT_EQ(result.err,
              "sfdfix: Cannot create file t.sfd: " +
                  std::string(onto == Onto::NewName
                                  ? "File exists"
                                  : "the file was moved or replaced while it was repaired") +
                  "\n");
    EXPECT_TRUE(ReadBytes(Path("t.sfd")) == theirs) << "the other program's file was replaced";
  } else {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ReadBytes(Path("t.sfd")) == repair);
    EXPECT_TRUE(privateMeanwhile);
    struct stat info {};
    ASSERT_EQ(::stat(Path("t.sfd").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "the mode at the open came back";
    if (root) {
      EXPECT_EQ(info.st_uid, 4002u) << "the owner at the open came back";
      EXPECT_EQ(info.st_gid, 5000u);
    }
  }
  EXPECT_EQ(Names(), expected);
}

INSTANTIATE_TEST_SUITE_P(Replace, WayTest,
                         ::testing::Combine(::testing::Values(Way::Unnamed, Way::Hidden),
                                            ::testing::Values(Onto::NewName, Onto::OldTarget),
                                            ::testing::Values(Meanwhile::RaceAtTheName,
                                                              Meanwhile::ModeAndOwnerChanged,
                                                              Meanwhile::Crash)),
                         WayCaseName);

// FAT through FUSE (fusefat), which has neither O_TMPFILE, RENAME_NOREPLACE nor links:
// a new name and an old target are repaired all the same, and a name that another
// program makes during the copy is still never replaced.
enum class OnFat { NewName, OldTarget, NameMadeMeanwhile };

class FatTest : public ReplaceTest, public ::testing::WithParamInterface<OnFat> {
 protected:
  void TearDown() override {
    if (mounted) RunChild("/bin/fusermount", {"-u", Utf8(dir.path() / "fat")});
  }
  bool mounted = false;
};

std::string FatCaseName(const ::testing::TestParamInfo<OnFat>& info) {
  const char* names[] = {"NewName", "OldTarget", "NameMadeMeanwhile"};
  return names[static_cast<int>(info.param)];
}

TEST_P(FatTest, IsRepairedOrRefusedAsOnAnyFileSystem) {
  const OnFat c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to mount FAT through FUSE";
  if (!fs::exists("/usr/bin/fusefat") || !fs::exists("/dev/fuse"))
    GTEST_SKIP() << "no fusefat here";
  const std::string image = Path("fat.img");
  fs::create_directory(dir.path() / "fat");
  if (RunChild("/usr/bin/truncate", {"-s", "32M", image}).status != 0 ||
      RunChild("/usr/sbin/mkfs.vfat", {image}).status != 0)
    GTEST_SKIP() << "no FAT image can be made here";
  mounted =
      RunChild("/usr/bin/fusefat", {"-o", "rw+", image, Utf8(dir.path() / "fat")}).status == 0;
  if (!mounted) GTEST_SKIP() << "fusefat cannot mount here";
  const fs::path target = dir.path() / "fat" / "t.sfd";
  if (c == OnFat::OldTarget) WriteBytes(Utf8(target), old);
  const Bytes body = MoviePattern(2 << 20, 5);
  WriteBytes(Path("slow.sfd"), body);
  const Bytes theirs = Pattern(33333, 8);
  ChildOptions options;
  if (c == OnFat::NameMadeMeanwhile) {
    options.interruptWhen = "Please wait, creating fixed SFD.\n";
    options.actInstead = [&] { WriteBytes(Utf8(target), theirs); };
  }

  const ChildResult result = Run({"o.sfd", "slow.sfd", "fat/t.sfd"}, options, kHooked);

  if (c == OnFat::NameMadeMeanwhile) {
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_EQ(result.err, "sfdfix: Cannot create file fat/t.sfd: File exists\n");
    EXPECT_TRUE(ReadBytes(Utf8(target)) == theirs) << "the other program's file was replaced";
  } else {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, Lines(kSuccessLines));
    EXPECT_TRUE(ReadBytes(Utf8(target)) == ExpectedTarget(original, body));
  }
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path() / "fat"))
    names.insert(Utf8(entry.path().filename()));
  EXPECT_EQ(names, std::set<std::string>{"t.sfd"}) << "a new file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Replace, FatTest,
                         ::testing::Values(OnFat::NewName, OnFat::OldTarget,
                                           OnFat::NameMadeMeanwhile),
                         FatCaseName);

// A new file of ours that an earlier process left beside the target is removed by the
// next repair of that target, unless somebody holds it; other names stay.
TEST_F(ReplaceTest, LeftoverNewFilesOfThisTargetAreRemovedUnlessHeld) {
  WriteBytes(Path(".t.sfd.sfdfix-AbC123"), old);
  WriteBytes(Path(".t.sfd.sfdfix-HeLd99"), old);
  WriteBytes(Path(".t.sfd.sfdfix-notours"), old);
  WriteBytes(Path(".u.sfd.sfdfix-AbC123"), old);
  std::set<std::string> expected = Names();
  // Held as both builds hold their new files: a write lock on the first byte, which
  // Wine's LockFileEx takes as a POSIX record lock.
  const Descriptor held(::open(Path(".t.sfd.sfdfix-HeLd99").c_str(), O_RDWR));
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  ASSERT_EQ(::fcntl(held.Get(), F_OFD_SETLK, &lock), 0);

  ASSERT_EQ(Run({"o.sfd", "d.sfd", "t.sfd"}).status, 0);

  expected.erase(".t.sfd.sfdfix-AbC123");
  expected.insert("t.sfd");
  EXPECT_EQ(Names(), expected);
}

// A batch lists each target folder once for all its movies, and still removes every
// leftover of ours beside each movie's target that nobody holds, and no other name.
TEST_F(ReplaceTest, BatchRemovesTheLeftoversOfItsTargetsUnlessHeld) {
  for (const char* folder : {"originals", "downsampled", "targets"})
    fs::create_directory(dir.path() / folder);
  for (const char* movie : {"a.sfd", "b.sfd", "c.sfd"}) {
    WriteBytes(Path(std::string("originals/") + movie), original);
    WriteBytes(Path(std::string("downsampled/") + movie), downsampled);
  }
  for (const char* leftover : {".a.sfd.sfdfix-AbC123", ".a.sfd.sfdfix-XyZ789",
                               ".b.sfd.sfdfix-HeLd99", ".z.sfd.sfdfix-AbC123"})
    WriteBytes(Path(std::string("targets/") + leftover), old);
  const Descriptor held(::open(Path("targets/.b.sfd.sfdfix-HeLd99").c_str(), O_RDWR));
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  ASSERT_EQ(::fcntl(held.Get(), F_OFD_SETLK, &lock), 0);

  const ChildResult result = Run({"--batch", "--jobs", "2", "originals", "downsampled", "targets"});

  EXPECT_EQ(result.status, 0) << result.err;
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path() / "targets"))
    names.insert(Utf8(entry.path().filename()));
  EXPECT_EQ(names, (std::set<std::string>{"a.sfd", "b.sfd", "c.sfd", ".b.sfd.sfdfix-HeLd99",
                                          ".z.sfd.sfdfix-AbC123"}));
}
#endif

}  // namespace
