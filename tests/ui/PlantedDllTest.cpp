// A DLL planted beside Palvorin.exe, as in a Downloads folder the zip was unpacked
// into, under each name that the program itself imports or loads and that Windows
// would look for in the program's folder: it must never be loaded, and the window must
// still open and run a file dialog.
//
// Under Wine a DLL that Wine has built in is taken from Wine unless WINEDLLOVERRIDES
// asks for the native one first ("name=n,b"), which is how Windows searches for a DLL
// that is not one of its known DLLs: with-planted-dlls.sh sets that for each planted
// name, in a prefix without Wine's theme, whose UXTHEME would load MSIMG32 itself.
// Wine keeps no list of known DLLs, so a planted name that Windows takes from the
// system folder only (USER32, SHLWAPI, or VERSION, which Wine's own SHELL32 loads
// before the program's first line) would load under Wine all the same: those are not
// planted. sfdfix.exe imports only known DLLs and loads USER32 by its full path, so no
// name of its own is searched for.
//
// Palvorin.exe loads no DLL by a bare name once it runs, so its search is also asked
// directly: a bare name that only the program's folder holds (SEARCHPROBE), loaded by
// a thread started in the running window's process, must not be found.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ui/UiTest.h"

namespace fs = std::filesystem;

namespace {

// The names, from the build (PLANTED_NAMES, separated by commas): what Palvorin.exe
// imported from outside the known DLLs until it drew its pictures with GDI32's
// GdiTransparentBlt, and SEARCHPROBE, which nothing has.
std::vector<std::wstring> PlantedNames() {
  std::vector<std::wstring> names;
  std::wstringstream list(Widen(PLANTED_NAMES));
  for (std::wstring name; std::getline(list, name, L',');) names.push_back(name);
  return names;
}

fs::path PlantFolder() {
  return fs::path(PalvorinExe()).parent_path();
}

fs::path MarkOf(const std::wstring& name) {
  return PlantFolder() / (name + L".dll.loaded");
}

// The planted DLLs that were loaded, by the files they leave; the files go.
std::vector<std::wstring> TakeLoadedNames() {
  std::vector<std::wstring> loaded;
  for (const std::wstring& name : PlantedNames()) {
    if (fs::remove(MarkOf(name))) loaded.push_back(name);
  }
  return loaded;
}

// Runs a program of the plant folder to its end with these arguments; its status.
DWORD RunToItsEnd(const fs::path& exe, const std::wstring& arguments) {
  std::wstring commandLine = L"\"" + exe.wstring() + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      PlantFolder().c_str(), &startup, &info))
    return GetLastError();
  const KernelHandle process(info.hProcess);
  const KernelHandle thread(info.hThread);
  WaitForSingleObject(process.Get(), 60000);
  DWORD status = 1;
  GetExitCodeProcess(process.Get(), &status);
  return status;
}

// The shipped Palvorin.exe in a folder of its own with the planted DLLs beside it, and
// the control that shows that a program which searches its own folder takes them.
class PlantedDll : public testing::Test {
 protected:
  void SetUp() override {
    const fs::path folder = PlantFolder();
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(WindowsPath(SHIPPED_PALVORIN_EXE), PalvorinExe());
    fs::copy_file(WindowsPath(PLANTED_DLL_CONTROL_EXE), control_);
    std::wstring names;
    for (const std::wstring& name : PlantedNames()) {
      fs::copy_file(fs::path(WindowsPath(PLANTED_DLLS_DIR)) / (name + L".dll"),
                    folder / (name + L".dll"));
      names += L" " + name;
    }
    ASSERT_EQ(RunToItsEnd(control_, names), 0u) << "the control could not load the planted DLLs";
    ASSERT_EQ(TakeLoadedNames(), PlantedNames())
        << "a program that searches its own folder did not take the planted DLLs: the "
           "test's setting (with-planted-dlls.sh) is not in force";
  }

  const fs::path control_ = PlantFolder() / L"control.exe";
};

TEST_F(PlantedDll, IsNotLoadedAndTheWindowRunsAFileDialog) {
  Palvorin app;
  ASSERT_NE(app.Main(), nullptr) << "the window did not open";
  app.ClickPicture(kSpeedButton1);
  HWND open = app.WaitForBox([&](const BoxView& box) { return box.owner == app.Main(); });
  ASSERT_NE(open, nullptr) << "no open dialog";
  PressButton(open, IDCANCEL);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(open) && IsWindowEnabled(app.Main()); }));
  EXPECT_EQ(app.Close(), 0);
  EXPECT_EQ(TakeLoadedNames(), std::vector<std::wstring>{}) << "planted DLLs were loaded";
}

// LoadLibraryW of a bare name, run on a thread of the running program as if the program
// made the call itself: the search it set for its loads applies.
TEST_F(PlantedDll, ABareNameInTheRunningProgramIsNotTakenFromItsFolder) {
  Palvorin app;
  ASSERT_NE(app.Main(), nullptr) << "the window did not open";
  DWORD id = 0;
  GetWindowThreadProcessId(app.Main(), &id);
  const KernelHandle process(OpenProcess(PROCESS_ALL_ACCESS, FALSE, id));
  ASSERT_NE(process.Get(), nullptr);
  const wchar_t name[] = L"searchprobe.dll";
  void* remote =
      VirtualAllocEx(process.Get(), nullptr, sizeof name, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(remote, nullptr);
  ASSERT_TRUE(WriteProcessMemory(process.Get(), remote, name, sizeof name, nullptr));
  // KERNEL32 is at the same address in every process of a session.
  const auto load = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW")));
  const KernelHandle thread(
      CreateRemoteThread(process.Get(), nullptr, 0, load, remote, 0, nullptr));
  ASSERT_NE(thread.Get(), nullptr);
  ASSERT_EQ(WaitForSingleObject(thread.Get(), 30000), WAIT_OBJECT_0);
  DWORD loaded = 1;
  GetExitCodeThread(thread.Get(), &loaded);
  VirtualFreeEx(process.Get(), remote, 0, MEM_RELEASE);
  EXPECT_EQ(loaded, 0u) << "the program's folder was searched for a bare name";
  EXPECT_EQ(app.Close(), 0);
  EXPECT_EQ(TakeLoadedNames(), std::vector<std::wstring>{}) << "planted DLLs were loaded";
}

}  // namespace
