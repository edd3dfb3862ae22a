// A message box owned by a window, shown on whichever thread asks for it.
#pragma once

#include <windows.h>

#include <string>

class Exception;

// Shows a message box of `type` (MB_OK | MB_ICONWARNING, say) owned by `owner` on the
// calling thread, and returns the button pressed once it is dismissed. The box stays
// above its owner and has no task-bar button of its own. On the owner's own thread it
// holds the owner, as a modal box does; on another thread it holds up only that
// thread, and an owner that is a form stays usable (TForm). A null owner shows an
// unowned box.
int ShowOwnedBox(HWND owner, const std::string& text, const std::string& caption, UINT type);

// Puts the shown top-level windows of this process that `owner` owns (its boxes and
// dialogs, on any thread) that stand below it back right above it, in their order,
// without activating any. On Windows they never go below their owner; under Wine an
// owner that takes the focus ends up above them (Form.cpp). A box of another thread
// is moved by that thread, and this one does not wait for it. Returns whether `owner`
// has any such window shown.
bool RaiseOwnedBoxes(HWND owner) noexcept;

// The "Application Error" box for `error` (errors/ErrorBox.h), shown by ShowOwnedBox. Never
// throws.
void ShowOwnedErrorBox(HWND owner, const Exception& error) noexcept;
