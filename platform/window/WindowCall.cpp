// A call carried to the window's thread as a sent message.
#include "platform/window/WindowCall.h"

#include <exception>

#include "platform/window/Window.h"

namespace {

// Marks our own kRunCall, so a stray WM_APP message from elsewhere is not taken for one.
constexpr WPARAM kRunCallTag = 0x50616C76;

struct WindowCall {
  const std::function<void()>* call;
  std::exception_ptr error;
  bool done = false;
};

}  // namespace

bool RunOnWindowThread(HWND window, const std::function<void()>& call) {
  if (window == nullptr) return false;
  if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
    call();
    return true;
  }
  WindowCall request{&call, nullptr, false};
  // A sent message is served also inside a modal box's or a file dialog's loop. A
  // window that is gone fails the send and leaves `done` false.
  SendMessageW(window, kRunCall, kRunCallTag, reinterpret_cast<LPARAM>(&request));
  if (request.error) std::rethrow_exception(request.error);
  return request.done;
}

void ServeWindowCall(WPARAM wParam, LPARAM lParam) noexcept {
  if (wParam != kRunCallTag || lParam == 0) return;
  auto& request = *reinterpret_cast<WindowCall*>(lParam);
  try {
    (*request.call)();
  } catch (...) {
    request.error = std::current_exception();
  }
  request.done = true;
}
