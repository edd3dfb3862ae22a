// The progress line of bytes, end to end: on a terminal standard error shows the bytes
// of a repair, or of all the movies of a batch, moving, and is empty again at the end;
// through a pipe it shows nothing and standard output is the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "core/TestFiles.h"

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
constexpr size_t kBody = 3 * 1024 * 1024;  // each downsampled movie; its target is 3.0 MiB
const std::string kCleared = "\r\033[K";

class ProgressTest : public ::testing::Test {
 public:
  void SetUp() override {
    for (const char* folder : {"originals", "downsampled"})
      fs::create_directory(dir.path() / folder);
    for (const char* name : {"A.sfd", "B.sfd"}) {
      WriteBytes(Utf8(dir.path() / "originals" / name), Pattern(kBody + 1, 1, MarkerByte));
      WriteBytes(Utf8(dir.path() / "downsampled" / name), MoviePattern(kBody - 12288 + 6144, 2));
    }
  }
  ChildResult Run(const std::vector<std::string>& args, bool terminal) const {
    ChildOptions options;
    options.workingDir = Utf8(dir.path());
    options.stderrTerminal = terminal;
    return RunChild(kSfdfix, args, options);
  }
  TempDir dir;
};

TEST_F(ProgressTest, OneRepairShowsItsBytesOnATerminalOnly) {
  const std::vector<std::string> args = {"originals/A.sfd", "downsampled/A.sfd", "A.sfd"};
  const ChildResult piped = Run(args, false);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  const ChildResult shown = Run(args, true);
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, piped.out);
  EXPECT_EQ(shown.out, Lines(kSuccessLines));
  // The first draw comes once the header is written: its bytes of all, its percent, its
  // speed and the time left.
  const std::string first = "12.0 KiB of 3.0 MiB, 0%, ";
  EXPECT_NE(shown.err.find(first), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("/s, 0:00:"), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find(" left"), std::string::npos) << shown.err;
  EXPECT_EQ(shown.err.find('\n'), std::string::npos) << "the line ran onto another";
  ASSERT_GE(shown.err.size(), kCleared.size());
  EXPECT_EQ(shown.err.substr(shown.err.size() - kCleared.size()), kCleared);
}

TEST_F(ProgressTest, ABatchShowsTheBytesOfAllItsMoviesOnATerminalOnly) {
  const std::vector<std::string> args = {"--batch", "originals", "downsampled", "fixed"};
  const ChildResult piped = Run(args, false);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  fs::remove_all(dir.path() / "fixed");
  const ChildResult shown = Run(args, true);
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, piped.out);
  // Each text the line showed; a movie's bytes come as it copies, so only the first,
  // the last and the words beside the second movie are known in advance. The first
  // movie is done only once it is in place, after the second one's copy.
  std::vector<std::string> texts;
  const std::string start = "\r\033[?7l";
  for (size_t at = shown.err.find(start); at != std::string::npos;
       at = shown.err.find(start, at + 1)) {
    const size_t from = at + start.size();
    texts.push_back(shown.err.substr(from, shown.err.find("\033[K", from) - from));
  }
  ASSERT_FALSE(texts.empty()) << shown.err;
  EXPECT_EQ(texts.front().rfind("0 of 2 done; copying A.sfd; ", 0), 0u) << texts.front();
  EXPECT_NE(texts.front().find(" of 6.0 MiB, "), std::string::npos) << texts.front();
  EXPECT_EQ(texts.back().rfind("2 of 2 done; 6.0 MiB of 6.0 MiB, 100%, ", 0), 0u) << texts.back();
  EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                         [](const std::string& text) {
                           return text.rfind("0 of 2 done; copying B.sfd; ", 0) == 0 &&
                                  text.find(" MiB of 6.0 MiB, ") != std::string::npos &&
                                  text.find(" left") != std::string::npos;
                         }),
            texts.end())
      << shown.err;
  EXPECT_EQ(shown.err.find('\n'), std::string::npos) << "the line ran onto another";
  ASSERT_GE(shown.err.size(), kCleared.size());
  EXPECT_EQ(shown.err.substr(shown.err.size() - kCleared.size()), kCleared);
}
#endif

}  // namespace
