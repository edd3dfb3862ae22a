// A job's box put back above its window while another program's window lies below the
// window: the box goes right above the window, whatever stands lower on the desktop.
// It runs alone, with the other Foreground tests, since it restacks the shared desktop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/system/Handles_win.h"
#include "ui/UiTest.h"

namespace {

// Whether `upper` stands above `lower` among the desktop's windows.
bool Above(HWND upper, HWND lower) {
  for (HWND window = GetWindow(lower, GW_HWNDPREV); window != nullptr;
       window = GetWindow(window, GW_HWNDPREV))
    if (window == upper) return true;
  return false;
}

// A shown window of another program than Palvorin (this test program's), on a thread
// of its own that answers its messages. It never takes the activation.
class AnotherProgramsWindow {
 public:
  AnotherProgramsWindow() {
    thread_ = std::thread([this] {
      OwnedWindow window;
      window.Reset(CreateWindowExW(0, L"STATIC", L"Another program", WS_OVERLAPPEDWINDOW, 60, 60,
                                   400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
      if (window.Get() != nullptr) ShowWindow(window.Get(), SW_SHOWNOACTIVATE);
      threadId_ = GetCurrentThreadId();
      window_ = window.Get();
      made_ = true;
      MSG message;
      while (window.Get() != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    });
    WaitUntil([this] { return made_.load(); });
  }
  ~AnotherProgramsWindow() {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  AnotherProgramsWindow(const AnotherProgramsWindow&) = delete;
  AnotherProgramsWindow& operator=(const AnotherProgramsWindow&) = delete;

  HWND Get() const { return window_; }

 private:
  std::thread thread_;
  std::atomic<bool> made_{false};
  std::atomic<HWND> window_{nullptr};
  std::atomic<DWORD> threadId_{0};
};

// The About box closes and the window is activated: Wine's virtual desktop stacks it
// above the warning it owns, which must come back right above it, not below the other
// program's window further down.
TEST(ForegroundOwnedBox, ComesBackAboveItsWindowOverAnotherProgramsWindowBelow) {
  TempDir dir;
  const Movie wrong(Utf8(dir.path()), "wrong", 9000, 7, 'x');
  Palvorin app;
  HWND warning = ShowJobBox(app, wrong, JobBox::Warning);
  ASSERT_NE(warning, nullptr);
  const AnotherProgramsWindow other;
  ASSERT_NE(other.Get(), nullptr);
  // Put below again until it stays: under load Wine's X11 driver may still be mapping
  // the new window, and stack it on top once it has.
  ASSERT_TRUE(WaitUntil(
      [&] {
        SetWindowPos(other.Get(), app.Main(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        Sleep(50);
        return Above(app.Main(), other.Get());
      },
      5000))
      << "the other program's window is not below the window";

  for (int round = 1; round <= 2; ++round) {
    app.PostClick(kButton2);
    HWND about = app.WaitForBoxCaption(L"Palvorin v.0.5");
    ASSERT_NE(about, nullptr) << "round " << round;
    PressButton(about, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(about) && IsWindowEnabled(app.Main()); }));
    EXPECT_TRUE(WaitUntil([&] { return Above(warning, app.Main()); }, 5000))
        << "round " << round << ": the window covers the warning";
    EXPECT_TRUE(Above(app.Main(), other.Get()))
        << "round " << round << ": the other program's window came above the window";
  }

  PressButton(warning, IDOK);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(warning); }));
  EXPECT_TRUE(app.Boxes().empty());
  EXPECT_EQ(app.Close(), 0);
}

}  // namespace
