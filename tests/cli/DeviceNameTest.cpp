// sfdfix.exe given a Windows device's name as the original or as the target, the way a
// user types it in a folder: "com1.sfd" or a bare "AUX". A serial port or a printer is
// refused at its open, at once and without a byte sent to it; the null device works. And
// targets that are no file of their own.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "core/TestFiles.h"
#include "platform/system/Handles_win.h"
#include "platform/system/Utf_win.h"

namespace fs = std::filesystem;

namespace {

struct DeviceCase {
  std::string name;
  std::string device;  // as typed, relative to the folder of the inputs
  bool asTarget;
  bool null;
  friend std::ostream& operator<<(std::ostream& out, const DeviceCase& c) { return out << c.name; }
};

std::vector<DeviceCase> DeviceCases() {
  std::vector<DeviceCase> cases;
  // The null device is kept only where it is named as itself; "nul.sfd" reaches it
  // too, but whoever typed that meant a file, which would silently not be written.
  const std::pair<const char*, const char*> names[] = {
      {"auxSfd", "aux.sfd"},
      {"com1Sfd", "com1.sfd"},
      {"prnSfd", "prn.sfd"},
      {"lpt1Sfd", "lpt1.sfd"},
      {"conSfd", "con.sfd"},
      {"nulSfd", "nul.sfd"},
      {"NulSfdInCapitals", "NUL.SFD"},
      {"NulMovieSfdInAFolder", "sub\\NuL.movie.sfd"},
      {"AUX", "AUX"},
      {"COM1", "COM1"},
      {"PRN", "PRN"},
      {"LPT1", "LPT1"},
      {"CON", "CON"},
      {"NUL", "NUL"},
      {"NulInAFolder", "sub\\NUL"}};
  for (const bool asTarget : {false, true}) {
    for (const auto& [test, name] : names) {
      const std::string typed = name;
      cases.push_back({test + std::string(asTarget ? "AsTarget" : "AsOriginal"), typed, asTarget,
                       typed == "NUL" || typed == "sub\\NUL"});
    }
  }
  return cases;
}

class DeviceNameTest : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceNameTest, RefusedAtItsOpenUnlessItIsTheNullDevice) {
  const DeviceCase& c = GetParam();
  TempDir dir;
  fs::create_directory(dir.path() / "sub");
  WriteBytes(dir.File("movie.sfd"), Pattern(20000, 50, 'S'));
  WriteBytes(dir.File("movie small.sfd"), MoviePattern(6144 + 5 * 2048, 51));
  // Whether the device opens at all here: COM1 and AUX reach the host's serial line
  // only where it has one, and Wine gives no printer or console to a name. The probe
  // lets it go again before sfdfix opens it unshared.
  DWORD probeError = 0;
  bool opens = false;
  {
    const KernelHandle probe(CreateFileW((dir.path() / c.device).c_str(), GENERIC_READ, 0, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    probeError = probe.Get() == nullptr ? GetLastError() : 0;
    opens = probe.Get() != nullptr;
  }

  const std::vector<std::string> args =
      c.asTarget ? std::vector<std::string>{"movie.sfd", "movie small.sfd", c.device}
                 : std::vector<std::string>{c.device, "movie small.sfd", "fixed.sfd"};
  ChildOptions options;
  options.workingDir = Utf8(dir.path());
  options.timeoutMs = 60000;  // a device can make a run wait for ever
  const ChildResult run = RunChild(kSfdfix, args, options);
  ASSERT_FALSE(run.hung) << "sfdfix waits on " << c.device;
  if (c.null) {
    ASSERT_TRUE(opens) << "the null device does not open: error " << probeError;
    if (c.asTarget) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, Lines({"Verifing SFD", "Rearranging Header.",
                                "Header rearranged and fixed", "Please wait, creating fixed SFD.",
                                "Fixing finished succesfully. SFD rearranged and fixed! ;) enjoy "
                                "it."}));
    } else {  // an empty original
      EXPECT_EQ(run.status, 1) << run.err;
    }
  } else {
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    const std::string expected = std::string("sfdfix: ") +
                                 (c.asTarget ? "Cannot create file " : "Cannot open file ") +
                                 c.device;
    // Refused by its name, before the device is opened at all.
    EXPECT_EQ(run.err, expected + ": the name of a device\n");
  }
  // Nothing of the device's name was made in the folder.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = Utf8(entry.path().filename());
    EXPECT_TRUE(name == "movie.sfd" || name == "movie small.sfd" || name == "sub") << name;
  }
  EXPECT_TRUE(fs::is_empty(dir.path() / "sub"));
}

INSTANTIATE_TEST_SUITE_P(EachName, DeviceNameTest, ::testing::ValuesIn(DeviceCases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace

namespace {

// Targets that are no file of their own: a stream of a file ("NAME:stream",
// "NAME::$DATA"), which Wine would make as a file of that literal name, and under Wine
// a device of its host. Each is refused before any work with its own words, and
// nothing is made.
struct NotAFileCase {
  const char* name;
  const char* target;
  const char* words;
  friend std::ostream& operator<<(std::ostream& out, const NotAFileCase& c) {
    return out << c.name;
  }
};

const NotAFileCase kNotAFileCases[] = {
    {"StreamOfAFile", "plain.sfd:stream",
     "a stream of a file (NAME:stream), not a file of its own"},
    {"DataStreamOfAFile", "plain.sfd::$DATA",
     "a stream of a file (NAME:stream), not a file of its own"},
    {"StreamOfANewName", "new.sfd:stream",
     "a stream of a file (NAME:stream), not a file of its own"},
    {"HostTerminal", "Z:\\dev\\tty", "a device, not a file"},
};

class NotAFileTest : public ::testing::TestWithParam<NotAFileCase> {};

TEST_P(NotAFileTest, IsRefusedBeforeAnyWorkAndNothingIsMade) {
  const NotAFileCase& c = GetParam();
  if (std::string(c.target).rfind("Z:\\dev\\", 0) == 0 &&
      GetFileAttributesW(L"Z:\\dev") == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "not under Wine";
  TempDir dir;
  WriteBytes(dir.File("movie.sfd"), Pattern(20000, 50, 'S'));
  WriteBytes(dir.File("movie small.sfd"), MoviePattern(6144 + 5 * 2048, 51));
  const Bytes plain = Pattern(3000, 52);
  WriteBytes(dir.File("plain.sfd"), plain);
  ChildOptions options;
  options.workingDir = Utf8(dir.path());
  options.timeoutMs = 60000;
  const ChildResult run = RunChild(kSfdfix, {"movie.sfd", "movie small.sfd", c.target}, options);
  ASSERT_FALSE(run.hung);
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, std::string("sfdfix: Cannot create file ") + c.target + ": " + c.words + "\n");
  EXPECT_TRUE(ReadBytes(dir.File("plain.sfd")) == plain);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(Utf8(entry.path().filename()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"movie small.sfd", "movie.sfd", "plain.sfd"}));
}

INSTANTIATE_TEST_SUITE_P(Target, NotAFileTest, ::testing::ValuesIn(kNotAFileCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
