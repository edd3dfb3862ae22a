// What a careless replace gets wrong, on real files (Linux only): links that loop or
// lead nowhere, other users' files and folders, folders that keep their names, devices,
// and another user's name planted in a sticky folder.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cli/ChildProcess.h"
#include "cli/ReplaceFixture.h"
#include "core/TestFiles.h"

namespace {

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
  friend std::ostream& operator<<(std::ostream& os, const HostileCase& c) { return os << c.name; }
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

}  // namespace
#endif
