// Every line and status of sfdfix true to what the disk holds, as one table: an error
// injected at an exact system call (strace's inject), a file system that fails in the
// instant after the replace (ext4 mounted errors=remount-ro, made to fail through
// /sys/fs/ext4/DEV/trigger_fs_error), a name changed while sfdfix stands between its
// checks and its next step, and attributes that a repair could not keep. Each row says
// what the status, the last line, the error and the target must then be.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "core/TestFiles.h"
#include "platform/system/Descriptor_posix.h"

namespace fs = std::filesystem;

namespace {

constexpr char kStrace[] = "/usr/bin/strace";
const char kNotConfirmedLine[] =
    "Fixing failed, the target was replaced by the whole repair, but the system could not "
    "confirm it is on the disk.";
const char kNotConfirmed[] =
    "; t.sfd holds the whole repair, but it is not known to be on the disk";

// What is at the target's name before the run.
enum class Before { Absent, Old, OldWithAttribute, OldWithCapability, OldInAnotherGroup };
// Where the target's folder is.
enum class Place {
  Here,          // the test's own folder
  Ext4ReadOnly,  // ext4 mounted errors=remount-ro, made to fail after the replace
  XfsShutDown,   // XFS, shut down after the replace as a failing disk shuts it down
  FullFat,       // FAT through FUSE, too small for the repair of a 2 MiB movie
  Fat,           // FAT through FUSE, with room: no links and no RENAME_NOREPLACE
  StickyFolder,  // a folder of mode 1777, as /tmp
};
// What happens to the name while sfdfix is held at its check of the folder (the first
// ioctl after the old target is held), or to the old target while the new file is
// flushed (the first fsync, after the old target's metadata was carried over).
enum class Meanwhile {
  Nothing,
  NameRemoved,
  NameMadeALink,
  NameMadeOthersFile,
  NameReplacedBeforeItsPlace,  // renamed away and another file put there, while sfdfix
                               // is stopped between the old target's open and the look
                               // at its folder
  OldTargetAppended,
  OldTargetModeAndAttributeChanged,
};
// What the target must hold afterwards.
enum class After { Repair, Old, Absent, ItsOwnFile, OldAndAppended, OldOrRepair };

struct TruthRow {
  const char* name;
  Before before;
  std::vector<std::string> inject;  // strace -e arguments; none: sfdfix runs alone
  int status;
  const char* line;  // the last line on standard output; "" for none
  std::string err;   // the whole of standard error, after "sfdfix: "
  After after;
  Place place = Place::Here;
  Meanwhile meanwhile = Meanwhile::Nothing;
  bool asUser = false;  // run as the user nobody, who owns the old target
  friend std::ostream& operator<<(std::ostream& os, const TruthRow& r) { return os << r.name; }
};

const TruthRow kRows[] = {
    // The folder's flush (the second fsync; the first is the new file's).
    {"FolderFlushReadOnly",
     Before::Old,
     {"inject=fsync:error=EROFS:when=2"},
     7,
     kNotConfirmedLine,
     std::string("Cannot write file t.sfd: Read-only file system") + kNotConfirmed,
     After::Repair},
    {"FolderFlushFailsOnANewName",
     Before::Absent,
     {"inject=fsync:error=EIO:when=2"},
     7,
     kNotConfirmedLine,
     std::string("Cannot write file t.sfd: Input/output error") + kNotConfirmed,
     After::Repair},
    // A file system without a folder flush: its whole sync instead.
    {"NoFolderFlush",
     Before::Old,
     {"inject=fsync:error=EINVAL:when=2"},
     0,
     nullptr,
     "",
     After::Repair},
    {"NoFolderFlushAndTheSyncFails",
     Before::Old,
     {"inject=fsync:error=EINVAL:when=2", "inject=syncfs:error=EIO"},
     7,
     kNotConfirmedLine,
     std::string("Cannot write file t.sfd: Input/output error") + kNotConfirmed,
     After::Repair},
    // Before the replace, a failure leaves the target as it was, with status 4 or 3.
    {"FileFlushFails",
     Before::Old,
     {"inject=fsync:error=EIO:when=1"},
     4,
     kFailedLine,
     "Cannot write file t.sfd: Input/output error",
     After::Old},
    {"AttributesCannotBeListed",
     Before::OldWithAttribute,
     {"inject=flistxattr:error=EIO"},
     3,
     kFailedLine,
     "Cannot create file t.sfd: Input/output error",
     After::Old},
    {"AttributeCannotBeRead",
     Before::OldWithAttribute,
     {"inject=fgetxattr:error=EIO"},
     3,
     kFailedLine,
     "Cannot create file t.sfd: Input/output error",
     After::Old},
    {"AttributeCannotBeSet",
     Before::OldWithAttribute,
     {"inject=fsetxattr:error=ENOSPC"},
     3,
     kFailedLine,
     "Cannot create file t.sfd: No space left on device",
     After::Old},
    // The attributes are carried once, before the rename: a file system that would
    // refuse any later set never sees one, so a carry after the replace, whose refusal
    // would come for a target already replaced, fails this row.
    {"AttributeSetOnlyBeforeTheReplace",
     Before::OldWithAttribute,
     {"inject=fsetxattr:error=ENOSPC:when=2+"},
     0,
     nullptr,
     "",
     After::Repair},
    // The file system goes read-only in the instant between the rename and the flush.
    {"Ext4GoesReadOnlyAfterTheReplace",
     Before::Old,
     {"inject=fsync:delay_enter=1500000:when=2"},
     7,
     kNotConfirmedLine,
     std::string("Cannot write file t.sfd: Read-only file system") + kNotConfirmed,
     After::Repair,
     Place::Ext4ReadOnly},
    // The old target changed while the new file is flushed: its new bytes are never
    // thrown away, and its new mode and attributes are what the repair gets.
    {"OldTargetAppendedMeanwhile",
     Before::Old,
     {"inject=fsync:delay_enter=1500000:when=1"},
     3,
     kFailedLine,
     "Cannot create file t.sfd: another program wrote to the file while it was repaired, and "
     "the replace would lose what it wrote (repair it again once nothing writes to it)",
     After::OldAndAppended,
     Place::Here,
     Meanwhile::OldTargetAppended},
    {"OldTargetModeAndAttributeChangedMeanwhile",
     Before::Old,
     {"inject=fsync:delay_enter=1500000:when=1"},
     0,
     nullptr,
     "",
     After::Repair,
     Place::Here,
     Meanwhile::OldTargetModeAndAttributeChanged},
    {"XfsShutDownAfterTheReplace",
     Before::Old,
     {"inject=fsync:delay_enter=1500000:when=2"},
     7,
     kNotConfirmedLine,
     std::string("Cannot write file t.sfd: Input/output error") + kNotConfirmed,
     After::OldOrRepair,
     Place::XfsShutDown},
    // A full disk whose file system says something else: the room left is shown.
    {"FullFatSaysOperationNotPermitted",
     Before::Absent,
     {},
     4,
     kFailedLine,
     "Cannot write file t.sfd: Operation not permitted (the disk may be full: 0 bytes free)",
     After::Absent,
     Place::FullFat},
    // Without links, a new name is first made empty, then the repair renamed over it: a
    // failing rename takes the empty name away again.
    {"RenameOverTheClaimedNameOnFatFails",
     Before::Absent,
     {"inject=renameat:error=EIO"},
     3,
     kFailedLine,
     "Cannot create file t.sfd: Input/output error",
     After::Absent,
     Place::Fat},
    // Capabilities that only root can give the new file: refused before any work.
    {"CapabilitiesOfTheUsersOwnFile",
     Before::OldWithCapability,
     {},
     3,
     "",
     "Cannot create file t.sfd: the file has capabilities (security.capability), which only "
     "root can give the repaired file (run sfdfix as root, or remove them first with setcap -r)",
     After::Old,
     Place::Here,
     Meanwhile::Nothing,
     true},
    // The user's own file in a group the user is not in: said so, with its remedy.
    {"UsersOwnFileInAnotherGroup",
     Before::OldInAnotherGroup,
     {},
     3,
     "",
     "Cannot create file t.sfd: the file is yours, but its group is one you are not in, and a "
     "repair could not keep that group (run sfdfix as root, or first chgrp the file to a group "
     "of yours)",
     After::Old,
     Place::Here,
     Meanwhile::Nothing,
     true},
    // The name changed once the checks are done: sfdfix stops at its sixth flock, the new
    // file's hold (the inputs' three looks and two opens and the old target's hold come
    // first), and the other program changes the name then. Nothing is made at the name,
    // no link is followed, and the other file is left alone.
    {"NameRemovedAfterTheChecks",
     Before::Old,
     {"trace=flock", "inject=flock:signal=SIGSTOP:when=6"},
     3,
     kFailedLine,
     "Cannot create file t.sfd: the file was moved or replaced while it was repaired",
     After::Absent,
     Place::StickyFolder,
     Meanwhile::NameRemoved},
    {"NameMadeALinkAfterTheChecks",
     Before::Old,
     {"trace=flock", "inject=flock:signal=SIGSTOP:when=6"},
     3,
     kFailedLine,
     "Cannot create file t.sfd: the file was moved or replaced while it was repaired",
     After::ItsOwnFile,
     Place::StickyFolder,
     Meanwhile::NameMadeALink},
    {"NameMadeOthersFileAfterTheChecks",
     Before::Old,
     {"trace=flock", "inject=flock:signal=SIGSTOP:when=6"},
     3,
     kFailedLine,
     "Cannot create file t.sfd: the file was moved or replaced while it was repaired",
     After::ItsOwnFile,
     Place::StickyFolder,
     Meanwhile::NameMadeOthersFile},
    // The old target renamed away between its open and the look at its folder: the file
    // now at the name is not the one opened, so nothing is copied and neither is changed.
    // sfdfix stops after its fifth flock, the old target's hold (the inputs' come first:
    // the original and the downsampled movie checked, then both opened).
    {"NameReplacedBetweenItsOpenAndItsPlace",
     Before::Old,
     {"trace=flock", "inject=flock:signal=SIGSTOP:when=5"},
     3,
     "",
     "Cannot create file t.sfd: the file was moved or replaced while it was repaired",
     After::ItsOwnFile,
     Place::Here,
     Meanwhile::NameReplacedBeforeItsPlace},
};

bool Held(const std::string& path) {
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return false;
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return true;
  ::flock(fd.Get(), LOCK_UN);
  return false;
}

// The sfdfix process working in `folder` while it is stopped (its state `t` under
// strace, `T` without); 0 if there is none.
pid_t StoppedSfdfixIn(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ends meanwhile fails the read (ESRCH), which a stream would throw.
    char buffer[1024];
    std::string text;
    if (const Descriptor stat(::open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC));
        stat.Valid()) {
      const ssize_t got = ::read(stat.Get(), buffer, sizeof buffer);
      if (got > 0) text.assign(buffer, static_cast<size_t>(got));
    }
    const size_t close = text.rfind(')');
    if (text.find("(sfdfix)") == std::string::npos || close == std::string::npos ||
        close + 2 >= text.size())
      continue;
    const char state = text[close + 2];
    if (state != 't' && state != 'T') continue;
    if (fs::equivalent(fs::read_symlink(entry.path() / "cwd", error), folder, error))
      return static_cast<pid_t>(std::stol(pid));
  }
  return 0;
}

// Waits up to ten seconds for `done`.
bool Await(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class DiskTruthTest : public ::testing::TestWithParam<TruthRow> {
 protected:
  void TearDown() override {
    if (mounted) RunChild("/bin/umount", {Utf8(dir.path() / "mnt")});
    if (fatMounted) RunChild("/bin/fusermount", {"-u", Utf8(dir.path() / "fat")});
  }
  TempDir dir;
  bool mounted = false;
  bool fatMounted = false;
};

TEST_P(DiskTruthTest, StatusLineAndDiskAgree) {
  const TruthRow& r = GetParam();
  const bool root = ::geteuid() == 0;
  if (!r.inject.empty() && !fs::exists(kStrace)) GTEST_SKIP() << "no strace here";
  if ((r.place != Place::Here || r.asUser) && !root)
    GTEST_SKIP() << "needs root, to mount a file system, plant a name or run as another user";
  const Bytes original = Pattern(20000, 1, MarkerByte);
  const Bytes downsampled = MoviePattern(SkipSize + 5 * BlockSize + 99, 2);
  const Bytes old = Pattern(50000, 4);
  const Bytes theirs = Pattern(3333, 9);
  WriteBytes(dir.File("o.sfd"), original);
  WriteBytes(dir.File("d.sfd"), downsampled);

  fs::path work = dir.path();
  std::string sysfs;
  if (r.place == Place::FullFat || r.place == Place::Fat) {
    const std::string image = dir.File("fat.img");
    fs::create_directory(dir.path() / "fat");
    if (!fs::exists("/usr/bin/fusefat") || !fs::exists("/dev/fuse"))
      GTEST_SKIP() << "no fusefat here";
    if (RunChild("/usr/bin/truncate", {"-s", "1M", image}).status != 0 ||
        RunChild("/usr/sbin/mkfs.vfat", {image}).status != 0)
      GTEST_SKIP() << "no FAT image can be made here";
    fatMounted =
        RunChild("/usr/bin/fusefat", {"-o", "rw+", image, Utf8(dir.path() / "fat")}).status == 0;
    if (!fatMounted) GTEST_SKIP() << "fusefat cannot mount here";
    if (r.place == Place::FullFat) {
      WriteBytes(dir.File("big.sfd"), MoviePattern(2 << 20, 3));
      // An original larger than its downsampled movie, as they are: no swap note.
      WriteBytes(dir.File("big-o.sfd"), Pattern((2 << 20) + 20000, 1, MarkerByte));
    }
    work = dir.path() / "fat";
  } else if (r.place == Place::XfsShutDown) {
    const std::string image = dir.File("xfs.img");
    fs::create_directory(dir.path() / "mnt");
    if (RunChild("/usr/bin/truncate", {"-s", "320M", image}).status != 0 ||
        RunChild("/usr/sbin/mkfs.xfs", {"-q", image}).status != 0)
      GTEST_SKIP() << "no XFS image can be made here";
    mounted = RunChild("/bin/mount", {"-o", "loop", image, Utf8(dir.path() / "mnt")}).status == 0;
    if (!mounted) GTEST_SKIP() << "no XFS in a loop file here";
    work = dir.path() / "mnt";
  } else if (r.place == Place::Ext4ReadOnly) {
    const std::string image = dir.File("ext4.img");
    fs::create_directory(dir.path() / "mnt");
    if (RunChild("/usr/bin/truncate", {"-s", "64M", image}).status != 0 ||
        RunChild("/usr/sbin/mkfs.ext4", {"-q", image}).status != 0)
      GTEST_SKIP() << "no ext4 image can be made here";
    mounted =
        RunChild("/bin/mount", {"-o", "loop,errors=remount-ro", image, Utf8(dir.path() / "mnt")})
            .status == 0;
    if (!mounted) GTEST_SKIP() << "no ext4 in a loop file here";
    const ChildResult source =
        RunChild("/usr/bin/findmnt", {"-no", "SOURCE", Utf8(dir.path() / "mnt")});
    const std::string device = source.out.substr(0, source.out.find('\n'));
    sysfs = "/sys/fs/ext4/" + device.substr(device.rfind('/') + 1) + "/trigger_fs_error";
    if (!fs::exists(sysfs)) GTEST_SKIP() << "no " << sysfs;
    work = dir.path() / "mnt";
  } else if (r.place == Place::StickyFolder) {
    work = dir.path() / "shared";
    fs::create_directory(work);
    ::chmod(work.c_str(), 01777);
  }
  // FAT through FUSE takes no copy of a file: the inputs are read from beside it.
  if (work != dir.path() && r.place != Place::FullFat && r.place != Place::Fat)
    for (const char* input : {"o.sfd", "d.sfd"}) fs::copy_file(dir.path() / input, work / input);
  const std::string target = Utf8(work / "t.sfd");
  if (r.before != Before::Absent) WriteBytes(target, old);
  if (r.before == Before::OldWithAttribute) {
    ASSERT_EQ(::setxattr(target.c_str(), "user.k", "kept", 4, 0), 0) << "no user attributes here";
  }
  if (r.asUser) {
    ::chmod(dir.path().c_str(), 0755);
    for (const fs::path& path : {work, work / "t.sfd", work / "o.sfd", work / "d.sfd"})
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  if (r.before == Before::OldInAnotherGroup) {
    ASSERT_EQ(::chown(target.c_str(), 65534, 0), 0);
  }
  if (r.before == Before::OldWithCapability) {
    vfs_cap_data caps{};
    caps.magic_etc = VFS_CAP_REVISION_2;
    caps.data[0].permitted = 1u << CAP_NET_RAW;
    ASSERT_EQ(::setxattr(target.c_str(), "security.capability", &caps, XATTR_CAPS_SZ_2, 0), 0);
  }
  ::sync();

  std::vector<std::string> args = {"o.sfd", "d.sfd", "t.sfd"};
  if (r.place == Place::FullFat) args = {"../big-o.sfd", "../big.sfd", "t.sfd"};
  if (r.place == Place::Fat) args = {"../o.sfd", "../d.sfd", "t.sfd"};
  std::string program = kSfdfix;
  if (!r.inject.empty()) {
    // LeakSanitizer cannot work under ptrace: a sanitized build leaves it out there.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> traced = {"-f",
                                       "-qq",
                                       "-o",
                                       "/dev/null",
                                       "-E",
                                       "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
                                           (asan != nullptr && *asan != '\0' ? ":" : "") +
                                           "detect_leaks=0"};
    for (const std::string& inject : r.inject) traced.insert(traced.end(), {"-e", inject});
    traced.push_back(kSfdfix);
    args.insert(args.begin(), traced.begin(), traced.end());
    program = kStrace;
  }
  if (r.asUser) {
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
    program = "/usr/bin/setpriv";
  }

  // What another program does meanwhile, on a thread of its own while sfdfix waits in
  // the call that strace delays.
  std::thread other;
  const struct stat none {};
  struct stat oldInfo = none;
  ::stat(target.c_str(), &oldInfo);
  if (r.place == Place::Ext4ReadOnly || r.place == Place::XfsShutDown) {
    other = std::thread([&] {
      // Once the new file has the name, the file system fails.
      EXPECT_TRUE(Await([&] {
        struct stat now {};
        return ::stat(target.c_str(), &now) == 0 && now.st_ino != oldInfo.st_ino;
      }));
      if (r.place == Place::Ext4ReadOnly) {
        std::ofstream(sysfs) << "test\n";
      } else {
        EXPECT_EQ(RunChild("/usr/sbin/xfs_io", {"-x", "-c", "shutdown", Utf8(work)}).status, 0);
      }
    });
  } else if (r.meanwhile == Meanwhile::OldTargetAppended ||
             r.meanwhile == Meanwhile::OldTargetModeAndAttributeChanged) {
    // Done below, once the copy began: the copy of a small movie takes no time, and
    // the flush waits in strace's delay.
  } else if (r.meanwhile == Meanwhile::NameReplacedBeforeItsPlace) {
    other = std::thread([&] {
      pid_t stopped = 0;
      EXPECT_TRUE(Await([&] { return Held(target) && (stopped = StoppedSfdfixIn(work)) != 0; }));
      fs::rename(FromUtf8(target), work / "moved.sfd");
      WriteBytes(target, theirs);
      if (stopped != 0) ::kill(stopped, SIGCONT);
    });
  } else if (r.meanwhile != Meanwhile::Nothing) {
    // Only once sfdfix is stopped past its checks: on a slow machine a change that
    // comes as soon as the old target is held meets the checks themselves.
    other = std::thread([&] {
      pid_t stopped = 0;
      EXPECT_TRUE(Await([&] { return Held(target) && (stopped = StoppedSfdfixIn(work)) != 0; }));
      fs::remove(FromUtf8(target));
      if (r.meanwhile == Meanwhile::NameMadeALink) {
        WriteBytes(dir.File("theirs.sfd"), theirs);
        fs::create_symlink(dir.path() / "theirs.sfd", FromUtf8(target));
      } else if (r.meanwhile == Meanwhile::NameMadeOthersFile) {
        WriteBytes(target, theirs);
        EXPECT_EQ(::chown(target.c_str(), 65534, 65534), 0);
      }
      if (stopped != 0) ::kill(stopped, SIGCONT);
    });
  }
  ChildOptions options;
  options.workingDir = Utf8(work);
  if (r.meanwhile == Meanwhile::OldTargetAppended ||
      r.meanwhile == Meanwhile::OldTargetModeAndAttributeChanged) {
    options.interruptWhen = "Please wait, creating fixed SFD.\n";
    options.actInstead = [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      if (r.meanwhile == Meanwhile::OldTargetAppended) {
        std::ofstream(FromUtf8(target), std::ios::binary | std::ios::app) << "appended";
      } else {
        EXPECT_EQ(::chmod(target.c_str(), 0600), 0);
        EXPECT_EQ(::setxattr(target.c_str(), "user.late", "late", 4, 0), 0);
      }
    };
  }
  const ChildResult result = RunChild(program, args, options);
  if (other.joinable()) other.join();

  EXPECT_EQ(result.status, r.status) << result.err;
  if (r.line == nullptr) {
    EXPECT_EQ(result.out, Lines(kSuccessLines));
  } else if (*r.line == '\0') {
    EXPECT_EQ(result.out, "");
  } else {
    std::vector<std::string> lines = kSuccessLines;
    lines.back() = r.line;
    EXPECT_EQ(result.out, Lines(lines));
  }
  EXPECT_EQ(result.err, r.err.empty() ? "" : "sfdfix: " + r.err + "\n");
  const Bytes repair = ExpectedTarget(original, downsampled);
  // A file system shut down is read again once mounted anew: its journal holds the old
  // target or the repair, as after a crash.
  if (r.place == Place::XfsShutDown) {
    RunChild("/bin/umount", {Utf8(work)});
    mounted = RunChild("/bin/mount", {"-o", "loop", dir.File("xfs.img"), Utf8(work)}).status == 0;
    ASSERT_TRUE(mounted);
  }
  switch (r.after) {
    case After::OldOrRepair: {
      const Bytes now = ReadBytes(target);
      EXPECT_TRUE(now == old || now == repair) << "neither the old target nor the repair";
      break;
    }
    case After::Repair:
      EXPECT_TRUE(ReadBytes(target) == repair) << "the target is not the whole repair";
      break;
    case After::Old:
      EXPECT_TRUE(ReadBytes(target) == old) << "the old target was not kept";
      break;
    case After::Absent:
      EXPECT_FALSE(fs::exists(fs::symlink_status(FromUtf8(target)))) << "a file was made";
      break;
    case After::OldAndAppended: {
      Bytes appended = old;
      for (const char c : std::string("appended")) appended.push_back(static_cast<uint8_t>(c));
      EXPECT_TRUE(ReadBytes(target) == appended) << "the appended bytes were lost";
      break;
    }
    case After::ItsOwnFile:
      EXPECT_TRUE(ReadBytes(target) == theirs) << "the name's new file was changed";
      if (r.meanwhile == Meanwhile::NameMadeALink) {
        EXPECT_TRUE(fs::is_symlink(FromUtf8(target)));
      }
      if (r.meanwhile == Meanwhile::NameReplacedBeforeItsPlace) {
        EXPECT_TRUE(ReadBytes(Utf8(work / "moved.sfd")) == old) << "the moved target was changed";
      }
      break;
  }
  if (r.before == Before::OldWithAttribute && r.after != After::Absent) {
    char value[8] = {};
    EXPECT_EQ(::getxattr(target.c_str(), "user.k", value, sizeof value), 4) << "user.k was lost";
  }
  if (r.meanwhile == Meanwhile::OldTargetModeAndAttributeChanged) {
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "the mode before the change came back";
    char value[8] = {};
    EXPECT_EQ(::getxattr(target.c_str(), "user.late", value, sizeof value), 4)
        << "user.late was lost";
  }
  if (r.before == Before::OldWithCapability) {
    EXPECT_GT(::getxattr(target.c_str(), "security.capability", nullptr, 0), 0)
        << "the capabilities were lost";
  }
  // After a crash (the file system shut down) its journal may hold the new file under
  // its hidden name, linked before the rename that the crash lost: the next repair of
  // the same target removes it, as it removes any new file of ours that nobody holds.
  if (r.place == Place::XfsShutDown) {
    ChildOptions again;
    again.workingDir = Utf8(work);
    const ChildResult rerun = RunChild(kSfdfix, {"o.sfd", "d.sfd", "t.sfd"}, again);
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_TRUE(ReadBytes(target) == repair) << "the repair after the crash is not whole";
  }
  // Nothing of sfdfix's own is left beside the target.
  for (const auto& entry : fs::directory_iterator(work))
    EXPECT_EQ(Utf8(entry.path().filename()).find(".sfdfix-"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Disk, DiskTruthTest, ::testing::ValuesIn(kRows),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
