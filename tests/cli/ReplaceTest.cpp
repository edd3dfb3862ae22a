// sfdfix's target is replaced only by a finished repair: a new file beside it takes
// its place in one step, and every other end, an interrupt and a fault included,
// leaves the target as it was and no file of sfdfix's own behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "core/TestFiles.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

const char kHooked[] = SFDFIX_HOOKED_EXE;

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
  const Bytes original = Pattern(20000, 1, MarkerByte);
  const Bytes downsampled = Pattern(SkipSize + 5 * BlockSize + 99, 2);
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
  WriteBytes(Path("slow.sfd"), Pattern(4 << 20, 5));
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
  WriteBytes(Path("slow.sfd"), Pattern(4 << 20, 5));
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
#endif

}  // namespace
