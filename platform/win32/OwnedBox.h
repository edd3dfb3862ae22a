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

// The "Application Error" box for `error` (ErrorBox.h), shown by ShowOwnedBox. Never
// throws.
void ShowOwnedErrorBox(HWND owner, const Exception& error) noexcept;
