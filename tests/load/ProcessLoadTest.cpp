// Several sfdfix processes at once against one original: each either repairs with a
// right target or is refused at its first open, with its message and exit status.
// No process hangs, and none reports success for a target that is wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <random>
#include <thread>

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "core/Reliability.h"
#include "core/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Drops each carriage return, wherever it stands, so that output with Windows line ends compares
// equal to text written with \n: "a\r\n" becomes "a\n".
std::string WithoutCarriageReturns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

TEST(ProcessLoadTest, SfdfixProcessesOnOneOriginalEachSucceedOrAreRefused) {
  constexpr int kProcesses = 8;
  constexpr int kRounds = 4;
  ReportFigure("Load",
               "sfdfix processes at once on one original (8 at a time), each right or refused",
               kProcesses * kRounds);
  TempDir dir;
  std::mt19937_64 random(11);
  // Larger than every downsampled movie, as an original is: else sfdfix notes a swap.
  Bytes original = RandomBytes(6144 + (1 << 20) + 100000, random);
  original[0] = 'S';
  const std::string originalPath = dir.File("original.sfd");
  WriteBytes(originalPath, original);
  std::vector<Bytes> downsampled;
  for (int i = 0; i < kProcesses; ++i) {
    downsampled.push_back(RandomBytes(6144 + (1 << 20) + random() % 100000, random));
    // A movie as sfdfix takes one, which gets no note: "S" first, a pack at byte 6144.
    downsampled[i][0] = 'S';
    const uint8_t pack[] = {0x00, 0x00, 0x01, 0xBA};
    std::copy(std::begin(pack), std::end(pack), downsampled[i].begin() + 6144);
    WriteBytes(dir.File("downsampled" + std::to_string(i) + ".sfd"), downsampled[i]);
  }
  std::string successOutput;
  for (const auto& line : kSuccessLines) successOutput += line + "\n";

  int succeeded = 0;
  int refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::vector<std::string>> args;
    for (int i = 0; i < kProcesses; ++i)
      args.push_back(
          {originalPath, dir.File("downsampled" + std::to_string(i) + ".sfd"),
           dir.File("fixed" + std::to_string(round) + "-" + std::to_string(i) + ".sfd")});
    std::vector<ChildResult> results(kProcesses);
    std::vector<std::thread> runners;
    for (int i = 0; i < kProcesses; ++i)
      runners.emplace_back([&, i] { results[i] = RunChild(SFDFIX_EXE, args[i]); });
    for (auto& runner : runners) runner.join();

    for (int i = 0; i < kProcesses; ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + ", process " + std::to_string(i));
      const ChildResult& result = results[i];
      const std::string& target = args[i][2];
      if (result.status == 0) {
        ++succeeded;
        EXPECT_EQ(WithoutCarriageReturns(result.out), successOutput);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(CompareWithModel(ReadBytes(target), original, downsampled[i]), "");
      } else {
        ++refused;
        EXPECT_EQ(result.status, 3) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(WithoutCarriageReturns(result.err),
                  "sfdfix: Cannot open file " + originalPath + ": " + HeldElsewhere() + "\n");
        EXPECT_FALSE(fs::exists(FromUtf8(target)));
      }
    }
  }
  EXPECT_GT(succeeded, 0);
  std::printf("%d processes succeeded, %d were refused at their first open\n", succeeded, refused);
  EXPECT_TRUE(ReadBytes(originalPath) == original);
  EXPECT_TRUE(IsReleased(originalPath));
}

}  // namespace
