// The "Application Error" box as a console program shows it, with no test's handler
// in place: its caption and two lines on standard error, and no window that waits
// for a click.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "core/TestFiles.h"
#include "platform/errors/ErrorBox.h"
#include "platform/errors/Exceptions.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/system/Handles_win.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include "platform/system/Descriptor_posix.h"
#endif

namespace {

// Standard error of this process goes into the file `path` while the object lives.
class StandardErrorInto {
 public:
  explicit StandardErrorInto(const std::string& path) {
    std::fflush(stderr);
#ifdef _WIN32
    file_.Reset(CreateFileW(FromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    SetStdHandle(STD_ERROR_HANDLE, file_.Get());
#else
    const Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    ::dup2(file.Get(), STDERR_FILENO);
#endif
  }
  StandardErrorInto(const StandardErrorInto&) = delete;
  StandardErrorInto& operator=(const StandardErrorInto&) = delete;
  ~StandardErrorInto() {
    std::fflush(stderr);
#ifdef _WIN32
    SetStdHandle(STD_ERROR_HANDLE, saved_);
#else
    ::dup2(saved_.Get(), STDERR_FILENO);
#endif
  }

 private:
#ifdef _WIN32
  HANDLE saved_ = GetStdHandle(STD_ERROR_HANDLE);
  KernelHandle file_;
#else
  Descriptor saved_{::dup(STDERR_FILENO)};
#endif
};

#ifdef _WIN32
// Closes each dialog window of this process, as a message box is one, and notes it.
BOOL CALLBACK DismissBoxes(HWND window, LPARAM shown) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t className[16] = {};
  GetClassNameW(window, className, static_cast<int>(std::size(className)));
  if (process == GetCurrentProcessId() && std::wstring(className) == L"#32770") {
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    *reinterpret_cast<bool*>(shown) = true;
  }
  return TRUE;
}
#endif

// This test program is a console program, as sfdfix is: a box would hold a script,
// or a whole batch, until somebody clicked it.
TEST(ErrorBoxTest, AConsoleProgramWritesTheBoxToStandardError) {
  TempDir dir;
  const std::string path = dir.File("stderr.txt");
  const Exception error("Out of memory while repairing Película 🎬.sfd");
  bool windowShown = false;
  {
    const StandardErrorInto redirect(path);
    std::promise<void> shown;
    std::future<void> returned = shown.get_future();
    std::thread box([&] {
      ShowErrorBox(error);
      shown.set_value();
    });
    // A box that came up is clicked away, so that the test ends and says so.
    while (returned.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
#ifdef _WIN32
      EnumWindows(DismissBoxes, reinterpret_cast<LPARAM>(&windowShown));
#endif
    }
    box.join();
  }
  EXPECT_FALSE(windowShown) << "a window was shown";
  const Bytes written = ReadBytes(path);
  EXPECT_EQ(std::string(written.begin(), written.end()),
            "Application Error\n" + ErrorBoxText(error) + "\n");
}

// Two places that raise the same error, told apart by their messages so that the
// optimiser cannot fold them into one.
[[gnu::noinline]] const void* AddressOfARaiseHere() {
  try {
    throw EFOpenError("here.sfd");
  } catch (const Exception& error) {
    return error.Address();
  }
}

[[gnu::noinline]] const void* AddressOfARaiseThere() {
  try {
    throw EFOpenError("there.sfd");
  } catch (const Exception& error) {
    return error.Address();
  }
}

TEST(ErrorAddress, IsWhereTheErrorWasRaised) {
  // An address inside the error's own constructor would be the same for both.
  EXPECT_NE(AddressOfARaiseHere(), AddressOfARaiseThere());
  EXPECT_EQ(AddressOfARaiseHere(), AddressOfARaiseHere());
}

}  // namespace
