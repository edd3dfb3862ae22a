// The message boxes the program shows: its note with OK, and a job's warning.
#pragma once

#include <windows.h>

#include <string>

// A box with the text and an OK button, titled with the application title and modal
// to `owner`, a window of the calling thread.
void ShowMessage(HWND owner, const std::string& text);

// The one type and the one button of MessageDlg the program shows.
enum class TMsgDlgType { mtWarning };
enum TMsgDlgBtn { mbOK };

// A box titled "Warning", with the warning icon and OK, centred on the screen and
// owned by `owner`, above which it stays. Called on a job's thread, it holds up only
// that thread, until OK is pressed, and an owner that is a form stays usable.
void MessageDlg(HWND owner, const std::string& text, TMsgDlgType type, TMsgDlgBtn buttons);
