// sfdfix.exe given a Windows device's name as the original or as the target, the way a
// user types it in a folder: "com1.sfd" or a bare "AUX". A serial port or a printer is
// refused at its open, at once and without a byte sent to it; the null device works.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/CliText.h"
#include "core/TestFiles.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"

namespace fs = std::filesystem;

namespace {

// A run of sfdfix.exe that may hang on a device: its output goes to files, and a run
// that has not ended within `timeoutMs` is ended by force and reported as hung.
struct BoundedRun {
  bool hung = false;
  DWORD status = 0;
  std::string out, err;
};

std::string ReadWhole(const fs::path& path) {
  const Bytes bytes = ReadBytes(Utf8(path));
  return std::string(bytes.begin(), bytes.end());
}

BoundedRun RunBounded(const TempDir& dir, const std::vector<std::string>& args,
                      DWORD timeoutMs = 60000) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const auto output = [&](const char* name) {
    return KernelHandle(CreateFileW((dir.path() / "output" / name).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  fs::create_directory(dir.path() / "output");
  KernelHandle out = output("out.txt"), err = output("err.txt");
  KernelHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::wstring commandLine = L"\"" + Widen(kSfdfix) + L"\"";
  for (const std::string& arg : args) commandLine += L" \"" + Widen(arg) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.Get();
  startup.hStdOutput = out.Get();
  startup.hStdError = err.Get();
  PROCESS_INFORMATION info{};
  const std::wstring workingDir = dir.path().wstring();
  if (!CreateProcessW(Widen(kSfdfix).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW, nullptr, workingDir.c_str(), &startup, &info))
    throw std::runtime_error("CreateProcessW failed: " + std::to_string(GetLastError()));
  const KernelHandle process(info.hProcess), thread(info.hThread);
  BoundedRun run;
  if (WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0) {
    run.hung = true;
    TerminateProcess(process.Get(), 99);
    WaitForSingleObject(process.Get(), 10000);
  }
  GetExitCodeProcess(process.Get(), &run.status);
  out.Reset();
  err.Reset();
  run.out = ReadWhole(dir.path() / "output" / "out.txt");
  run.err = ReadWhole(dir.path() / "output" / "err.txt");
  return run;
}

struct DeviceCase {
  std::string name;
  std::string device;  // as typed, relative to the folder of the inputs
  bool asTarget;
  bool null;
  friend std::ostream& operator<<(std::ostream& out, const DeviceCase& c) { return out << c.name; }
};

std::vector<DeviceCase> DeviceCases() {
  std::vector<DeviceCase> cases;
  const char* const names[] = {"aux.sfd", "com1.sfd", "prn.sfd", "lpt1.sfd", "con.sfd", "nul.sfd",
                               "AUX",     "COM1",     "PRN",     "LPT1",     "CON",     "NUL"};
  for (const bool asTarget : {false, true}) {
    for (const std::string name : names) {
      std::string test =
          name.substr(0, name.find('.')) + (name.find('.') != name.npos ? "Sfd" : "");
      cases.push_back({test + (asTarget ? "AsTarget" : "AsOriginal"), name, asTarget,
                       name.rfind("nul", 0) == 0 || name == "NUL"});
    }
  }
  return cases;
}

class DeviceNameTest : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceNameTest, RefusedAtItsOpenUnlessItIsTheNullDevice) {
  const DeviceCase& c = GetParam();
  TempDir dir;
  WriteBytes(dir.File("movie.sfd"), Pattern(20000, 50, 'S'));
  WriteBytes(dir.File("movie small.sfd"), Pattern(6144 + 5 * 2048, 51));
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
  const BoundedRun run = RunBounded(dir, args);
  ASSERT_FALSE(run.hung) << "sfdfix waits on " << c.device;
  if (c.null) {
    ASSERT_TRUE(opens) << "the null device does not open: error " << probeError;
    if (c.asTarget) {
      EXPECT_EQ(run.status, 0u) << run.err;
      EXPECT_EQ(run.out, Lines({"Verifing SFD", "Rearranging Header.",
                                "Header rearranged and fixed", "Please wait, creating fixed SFD.",
                                "Fixing finished succesfully. SFD rearranged and fixed! ;) enjoy "
                                "it."}));
    } else {  // an empty original
      EXPECT_EQ(run.status, 1u) << run.err;
    }
  } else {
    EXPECT_EQ(run.status, 3u) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    const std::string expected = std::string("sfdfix: ") +
                                 (c.asTarget ? "Cannot create file " : "Cannot open file ") +
                                 c.device;
    // One line: the open's message, and whatever reason the system gave after it.
    EXPECT_EQ(run.err.rfind(expected, 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
  // Nothing of the device's name was made in the folder.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = Utf8(entry.path().filename());
    EXPECT_TRUE(name == "movie.sfd" || name == "movie small.sfd" || name == "fixed.sfd" ||
                name == "output")
        << name;
  }
  if (!opens && !HasFailure())
    GTEST_SKIP() << c.device << " does not open here (error " << probeError
                 << "): refused, but the device itself never reached the check";
}

INSTANTIATE_TEST_SUITE_P(EachName, DeviceNameTest, ::testing::ValuesIn(DeviceCases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
