// The "Application Error" box, shown for an error that ended a job or a thread. It holds
// up only the thread that shows it.
#pragma once

#include <cstdint>
#include <string>

class Exception;

// The box's caption.
inline constexpr char kErrorBoxCaption[] = "Application Error";

// The box's two lines: "Exception <class> in module <module> at <address>." and the
// message, with a "." added when it does not end with one.
std::string ErrorBoxText(const Exception& error);
// An address, or a code, as the boxes show it: upper-case hex with as many digits as
// an address has ("0040123A" in a 32-bit program).
std::string AddressHex(uintptr_t value);
// The box as a console program writes it: the caption and the two lines of `text`,
// each ended by "\n".
std::string ErrorBoxConsoleText(const std::string& text);

// Shows the box through the current handler. Never throws.
void ShowErrorBox(const Exception& error) noexcept;
// Shows the box for the exception being handled, whatever its type: called from a
// catch block where nothing may escape (a thread's end, a window procedure).
void ShowEscapedError() noexcept;

// How the box is shown. The default is a message box in a Windows GUI program, and
// its caption and two lines on standard error in a console program and on POSIX;
// tests put their own in place of a real box.
using ErrorBoxHandler = void (*)(const Exception& error, const std::string& text);
// Returns the handler it replaces. A null handler restores the default.
ErrorBoxHandler SetErrorBoxHandler(ErrorBoxHandler handler) noexcept;

// The platform halves: the program module's file name, and the default box.
std::string ModuleFileName();
void ShowDefaultErrorBox(const Exception& error, const std::string& text);
