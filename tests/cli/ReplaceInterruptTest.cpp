// A replace interrupted: by a Ctrl+C or a signal in the middle of the copy, by one the
// program was started to ignore, by one that comes too late to stop it, and by a kill
// that gives no chance to clean up.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "cli/ReplaceFixture.h"
#include "core/TestFiles.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace {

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

#ifndef _WIN32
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
#endif

}  // namespace
