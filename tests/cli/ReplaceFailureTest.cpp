// A repair that fails at its end (Linux only): a replace the system refuses, a closed
// standard output, a full small file system and a failed flush. Each says so, with no
// success line, and the old target stays as it was.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "cli/ReplaceFixture.h"
#include "core/TestFiles.h"

namespace {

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

}  // namespace
#endif
