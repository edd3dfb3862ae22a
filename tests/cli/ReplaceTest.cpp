// sfdfix's target is replaced only by a finished repair: a new file beside it takes
// its place in one step, and every other end, a fault included, leaves the target as
// it was and no file of sfdfix's own behind. Beside it: interrupts and kills
// (ReplaceInterruptTest), the ways a new file is written and takes the name (WayTest),
// what a careless replace gets wrong (HostileTest), the places a repair must manage and
// what a target keeps (PlaceTest), and failures at the end (ReplaceFailureTest).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "cli/ReplaceFixture.h"
#include "core/TestFiles.h"

namespace {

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

}  // namespace
