// The message boxes the program shows: a note with OK, and a box of a given type.
#pragma once

#include <string>

// A box with the text and an OK button, titled with the application title and modal
// to the main form.
void ShowMessage(const std::string& text);

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
};
using TMsgDlgButtons = unsigned;
// The values are those of the Win32 IDOK ... IDNO that the box returns.
enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
};

// A box titled after its type ("Warning", "Error", "Information", "Confirm"), with its
// icon and buttons, centred on the screen and owned by nobody: it holds up only the
// calling thread. Returns the button pressed. There is no help, so the help context
// is ignored.
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);
