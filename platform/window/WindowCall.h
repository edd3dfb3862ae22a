// The channel that carries a job's request to the window's thread and waits for it.
#pragma once

#include <windows.h>

#include <functional>

// Carries `call` to the thread of `window`, runs it there, and returns when it is
// done; an exception it throws comes back to the caller. Works while that thread
// runs a modal box or a file dialog. Returns false, without running the call, when
// the window is gone. Never call it while holding a lock the window thread takes.
// The window serves the call with ServeWindowCall on kRunCall.
bool RunOnWindowThread(HWND window, const std::function<void()>& call);

// The window's side, for its kRunCall (Window.h): runs the carried call.
void ServeWindowCall(WPARAM wParam, LPARAM lParam) noexcept;
