// The ways a new file takes the target's place: made unnamed or under a hidden name,
// onto a new name or an old target, with another program or another repair at the name
// meanwhile, a change of mode and owner, a crash, FAT through FUSE, and the leftovers
// that an earlier process left beside the target.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "cli/HostFiles.h"
#include "cli/ReplaceFixture.h"
#include "core/TestFiles.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/Descriptor_posix.h"
#endif

namespace {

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

// Holds `fd`'s file as both builds hold their new files: a write lock on the first
// byte, which Wine's LockFileEx takes as a POSIX record lock.
bool HoldFirstByte(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// A new file of ours that an earlier process left beside the target is removed by the
// next repair of that target, unless somebody holds it; other names stay.
TEST_F(ReplaceTest, LeftoverNewFilesOfThisTargetAreRemovedUnlessHeld) {
  WriteBytes(Path(".t.sfd.sfdfix-AbC123"), old);
  WriteBytes(Path(".t.sfd.sfdfix-HeLd99"), old);
  WriteBytes(Path(".t.sfd.sfdfix-notours"), old);
  WriteBytes(Path(".u.sfd.sfdfix-AbC123"), old);
  std::set<std::string> expected = Names();
  const Descriptor held(::open(Path(".t.sfd.sfdfix-HeLd99").c_str(), O_RDWR));
  ASSERT_TRUE(HoldFirstByte(held.Get()));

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
  ASSERT_TRUE(HoldFirstByte(held.Get()));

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
