// sfdfix.exe's target under Wine, among what a user of the host makes beside it that
// Windows calls cannot: devices, a link that leads nowhere, another user's file, and a
// new file of ours that a native process still holds. The host's own programs make
// them (HostFiles.h).
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "cli/HostFiles.h"
#include "core/TestFiles.h"
#include "platform/system/Handles_win.h"
#include "platform/system/Utf_win.h"

namespace fs = std::filesystem;

namespace {

const char kHooked[] = SFDFIX_HOOKED_EXE;

class WineReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(Path("o.sfd"), original);
    WriteBytes(Path("d.sfd"), downsampled);
  }
  std::string Path(const std::string& name) const { return dir.File(name); }
  std::set<std::string> Names() const { return NamesIn(dir.path()); }
  ChildResult Run(const std::vector<std::string>& args, ChildOptions options = {},
                  const std::string& program = kSfdfix) const {
    options.workingDir = Utf8(dir.path());
    options.timeoutMs = 60000;  // a device can make a run wait for ever
    return RunChild(program, args, options);
  }
  // Runs `command` in the host's shell in the folder, and waits until it has ended.
  void OnTheHost(const std::string& command) const {
    const fs::path done = dir.path() / "host-done";
    RunOnTheHost(L"Z:\\bin\\sh", L"sh -c \"" + Widen(command) + L"; : > host-done\"", dir.path(),
                 [&] { return fs::exists(done); });
    std::error_code ignored;
    fs::remove(done, ignored);
  }

  // Has a native process hold the file `name` (a path in the folder, with slashes) as a
  // native sfdfix holds its new file: an open file description's write lock on byte 0,
  // for a minute. False if no lock was taken.
  bool HeldByANativeProcess(const std::string& name) const {
    const fs::path marks = dir.path() / "marks";
    fs::create_directories(marks);
    const std::string hold =
        "import fcntl, os, struct, sys, time\n"
        "fd = os.open(sys.argv[1], os.O_RDWR)\n"
        "F_OFD_SETLK = 37\n"
        "fcntl.fcntl(fd, F_OFD_SETLK, struct.pack('hhqqi', fcntl.F_WRLCK, 0, 0, 1, 0))\n"
        "open(sys.argv[2], 'w').close()\n"
        "time.sleep(60)\n";
    WriteBytes(Utf8(marks / "hold.py"), Bytes(hold.begin(), hold.end()));
    const fs::path held = marks / "held";
    std::error_code ignored;
    fs::remove(held, ignored);
    RunOnTheHost(L"Z:\\usr\\bin\\python3", L"python3 marks/hold.py " + Widen(name) + L" marks/held",
                 dir.path(), [&] { return fs::exists(held); });
    return fs::exists(held);
  }

  TempDir dir;
  // Larger than every downsampled movie of the cases, as an original is: a smaller one
  // would bring sfdfix's note that the two look swapped.
  const Bytes original = Pattern((4 << 20) + SkipSize, 1, MarkerByte);
  const Bytes downsampled = MoviePattern(SkipSize + 5 * BlockSize + 99, 2);
  const Bytes old = Pattern(50000, 4);
};

// A device by a path of its own, which under Wine is any device of the host: refused
// before any work, as the target or as an input. Every memory device reports the null
// device's kind there; only NUL by its own name is written in place.
struct DeviceCase {
  const char* name;
  const char* device;  // as typed
  // The host's command that makes it in the folder, or null. It goes by the host's rm
  // too: Windows calls cannot remove it.
  const char* make;
  bool asInput;
  friend std::ostream& operator<<(std::ostream& os, const DeviceCase& c) { return os << c.name; }
};

class WineDeviceTest : public WineReplaceTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(WineDeviceTest, IsRefusedBeforeAnyWork) {
  const DeviceCase& c = GetParam();
  if (c.make != nullptr) {
    OnTheHost(c.make);
    const KernelHandle made(CreateFileW(FromUtf8(Path(c.device)).c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
    if (made.Get() == nullptr) GTEST_SKIP() << "could not make " << c.make << " (needs root)";
  }
  const std::set<std::string> before = Names();

  const ChildResult result = Run(c.asInput ? std::vector<std::string>{"o.sfd", c.device, "t.sfd"}
                                           : std::vector<std::string>{"o.sfd", "d.sfd", c.device});

  ASSERT_FALSE(result.hung) << "sfdfix waits on " << c.device;
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_EQ(result.out, "") << "refused before any work";
  EXPECT_EQ(result.err, std::string("sfdfix: ") +
                            (c.asInput ? "Cannot open file " : "Cannot create file ") + c.device +
                            ": a device, not a file\n");
  EXPECT_EQ(Names(), before);
  if (c.make != nullptr) OnTheHost(std::string("rm ") + c.device);
}

const DeviceCase kDeviceCases[] = {
    {"ZeroDevice", "Z:\\dev\\zero", nullptr, false},
    {"FullDevice", "Z:\\dev\\full", nullptr, false},
    {"NullDeviceByItsPath", "Z:\\dev\\null", nullptr, false},
    {"NodeOfTheZeroDeviceInTheFolder", "zero", "mknod zero c 1 5", false},
    {"NamedPipe", "pipe", "mkfifo pipe", false},
    {"ZeroDeviceAsTheDownsampled", "Z:\\dev\\zero", nullptr, true},
};

INSTANTIATE_TEST_SUITE_P(Wine, WineDeviceTest, ::testing::ValuesIn(kDeviceCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The null device by its own name is written in place, so an interrupt says that it may
// hold part of the repair, never that it was left as it was.
TEST_F(WineReplaceTest, InterruptedNullDeviceIsNotSaidToBeAsItWas) {
  WriteBytes(Path("slow.sfd"), MoviePattern(4 << 20, 5));
  ChildOptions options;
  options.interruptWhen = "Please wait, creating fixed SFD.\n";
  const ChildResult result = Run({"o.sfd", "slow.sfd", "NUL"}, options, kHooked);
  if (!result.interruptDelivered) GTEST_SKIP() << "no console event could be delivered here";
  EXPECT_EQ(result.err, "sfdfix: interrupted; NUL is a device and may hold part of the repair\n");
  EXPECT_EQ(result.out.find("left as it was"), std::string::npos) << result.out;
}

// A flush of the finished new file that fails, as a failing disk's (the test build's
// "flush-fails"): a write error with the failure line, and the old target as it was,
// with nothing of the repair beside it.
TEST_F(WineReplaceTest, FailedFlushIsAWriteErrorAndKeepsTheOldTarget) {
  WriteBytes(Path("flush-fails.sfd"), downsampled);
  WriteBytes(Path("t.sfd"), old);
  const std::set<std::string> before = Names();

  const ChildResult result = Run({"o.sfd", "flush-fails.sfd", "t.sfd"}, {}, kHooked);

  std::vector<std::string> lines = kSuccessLines;
  lines.back() = kFailedLine;
  EXPECT_EQ(result.status, 4) << result.err;
  EXPECT_EQ(result.out, Lines(lines));
  EXPECT_EQ(result.err, "sfdfix: Cannot write file t.sfd: " + Reason(ERROR_IO_DEVICE) + "\n");
  EXPECT_TRUE(ReadBytes(Path("t.sfd")) == old);
  EXPECT_EQ(Names(), before);
}

// A link of the host that leads nowhere, which Wine hides from every call but a create:
// a repair to it would make the file it leads to, somewhere else, or put a file in its
// place. It is refused with status 3 and stays a link.
TEST_F(WineReplaceTest, LinkThatLeadsNowhereIsRefusedAndStays) {
  OnTheHost("ln -s nowhere.sfd dangling.sfd");
  const std::set<std::string> before = Names();

  const ChildResult result = Run({"o.sfd", "d.sfd", "dangling.sfd"});

  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_EQ(result.out.find(kSuccessLines.back()), std::string::npos);
  EXPECT_EQ(result.err,
            "sfdfix: Cannot create file dangling.sfd: " + Reason(ERROR_ALREADY_EXISTS) + "\n");
  EXPECT_EQ(Names(), before);
  // Still the link: the file it leads to, once made, is read through it.
  const Bytes theirs = Pattern(3333, 9);
  WriteBytes(Path("nowhere.sfd"), theirs);
  EXPECT_TRUE(ReadBytes(Path("dangling.sfd")) == theirs);
  OnTheHost("rm dangling.sfd");
}

// Whether Wine shows the file as another user's: owned by Anonymous Logon.
bool OwnedByAnotherUser(const std::string& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(FromUtf8(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                            &owner, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  const bool anonymous = IsWellKnownSid(owner, WinAnonymousSid) != 0;
  LocalFree(descriptor);
  return anonymous;
}

// Another user's file in a shared folder: Wine's rename would give it to the user who
// repairs, so the repair is refused before any work, with the reason and the remedy,
// and the file keeps its bytes and its owner.
TEST_F(WineReplaceTest, AnotherUsersFileIsRefusedNotTaken) {
  WriteBytes(Path("t.sfd"), old);
  OnTheHost("chown 4002:5000 t.sfd && chmod 0666 t.sfd");
  if (!OwnedByAnotherUser(Path("t.sfd"))) GTEST_SKIP() << "needs root, to give a file away";

  const ChildResult result = Run({"o.sfd", "d.sfd", "t.sfd"});

  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_EQ(result.out, "") << "refused before any work";
  // Root's repair would give it away too: the remedy names no root.
  EXPECT_EQ(result.err,
            "sfdfix: Cannot create file t.sfd: the file belongs to another user, and a repair "
            "would take it from them (run sfdfix as that user, or remove the file first)\n");
  EXPECT_TRUE(ReadBytes(Path("t.sfd")) == old);
  EXPECT_TRUE(OwnedByAnotherUser(Path("t.sfd")));
}

// New files of ours that earlier processes left beside a new name and beside an old
// target are removed by the next repair of that target, unless somebody holds them:
// one that a native process holds by its first byte, as a native sfdfix holds its new
// file, stays; so do names that are not ours.
TEST_F(WineReplaceTest, LeftoversBesideTheTargetAreRemovedUnlessHeld) {
  WriteBytes(Path(".t.sfd.sfdfix-HeLd99"), old);
  ASSERT_TRUE(HeldByANativeProcess(".t.sfd.sfdfix-HeLd99")) << "the host's python3 took no lock";

  for (const bool oldTarget : {false, true}) {
    SCOPED_TRACE(oldTarget ? "beside an old target" : "beside a new name");
    if (oldTarget) WriteBytes(Path("t.sfd"), old);
    WriteBytes(Path(".t.sfd.sfdfix-AbC123"), old);
    WriteBytes(Path(".t.sfd.sfdfix-notours"), old);
    WriteBytes(Path(".u.sfd.sfdfix-AbC123"), old);
    std::set<std::string> expected = Names();

    const ChildResult result = Run({"o.sfd", "d.sfd", "t.sfd"});

    EXPECT_EQ(result.status, 0) << result.err;
    expected.erase(".t.sfd.sfdfix-AbC123");
    expected.insert("t.sfd");
    EXPECT_EQ(Names(), expected);
    EXPECT_TRUE(ReadBytes(Path("t.sfd")) == ExpectedTarget(original, downsampled));
    EXPECT_TRUE(ReadBytes(Path(".t.sfd.sfdfix-HeLd99")) == old);
  }
}

// A batch lists each target folder once for all its movies (through Windows' own
// listing), and still removes every leftover of ours beside each movie's target that
// nobody holds, and no other name.
TEST_F(WineReplaceTest, BatchRemovesTheLeftoversOfItsTargetsUnlessHeld) {
  for (const char* folder : {"originals", "downsampled", "targets"})
    fs::create_directory(dir.path() / folder);
  for (const char* movie : {"a.sfd", "b.sfd", "c.sfd"}) {
    WriteBytes(Path(std::string("originals/") + movie), original);
    WriteBytes(Path(std::string("downsampled/") + movie), downsampled);
  }
  for (const char* leftover : {".a.sfd.sfdfix-AbC123", ".a.sfd.sfdfix-XyZ789",
                               ".b.sfd.sfdfix-HeLd99", ".z.sfd.sfdfix-AbC123"})
    WriteBytes(Path(std::string("targets/") + leftover), old);
  ASSERT_TRUE(HeldByANativeProcess("targets/.b.sfd.sfdfix-HeLd99"))
      << "the host's python3 took no lock";

  const ChildResult result = Run({"--batch", "--jobs", "2", "originals", "downsampled", "targets"});

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(NamesIn(dir.path() / "targets"),
            (std::set<std::string>{"a.sfd", "b.sfd", "c.sfd", ".b.sfd.sfdfix-HeLd99",
                                   ".z.sfd.sfdfix-AbC123"}));
}

}  // namespace

namespace {

// The downsampled movie changed by a program of the host while it is copied, 8 bytes
// overwritten and its mtime put back (touch -r): the change time, which Wine gives as
// FileBasicInformation's ChangeTime, still shows it. A read error, and the target as
// it was.
TEST_F(WineReplaceTest, InputChangedWithItsTimePutBackIsARereadNotAMix) {
  const Bytes body = MoviePattern(SkipSize + 40 * BlockSize + 99, 12);
  WriteBytes(Path("gated.sfd"), body);
  WriteBytes(Path("t.sfd"), old);
  WriteBytes(Path("gate"), {});
  ChildOptions options;
  options.interruptWhen = "Verifing SFD\n";
  options.actInstead = [&] {
    OnTheHost(
        "touch -r gated.sfd when && printf 12345678 | dd of=gated.sfd bs=1 seek=100 "
        "conv=notrunc 2>/dev/null && touch -r when gated.sfd && rm when");
    fs::remove(dir.path() / "gate");
  };
  const ChildResult result = Run({"o.sfd", "gated.sfd", "t.sfd"}, options, kHooked);

  std::vector<std::string> lines = kSuccessLines;
  lines.back() = kFailedLine;
  EXPECT_EQ(result.status, 4) << result.err;
  EXPECT_EQ(result.out, Lines(lines));
  EXPECT_EQ(result.err, "sfdfix: Cannot read file gated.sfd: the file changed while it was read\n");
  EXPECT_TRUE(ReadBytes(Path("t.sfd")) == old);
}

}  // namespace
