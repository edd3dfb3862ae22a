// What a repaired target keeps (Linux only): its permission bits, the link that leads
// to it, another user's owner, mode and extended attributes; and the places where a
// repair must succeed, each with what it must keep there.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "cli/ReplaceFixture.h"
#include "core/TestFiles.h"
#include "platform/system/Descriptor_posix.h"

namespace {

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

}  // namespace
#endif
