/*
 * Turns failures into text for the user and keeps the state of standard output after one.
 * Output::Write hands text to the platform's WriteOut until a write fails. From then on it drops
 * everything, and a failure other than a reader gone is also said through SystemReason and
 * PrintError. SystemReason answers sfdfix's own reasons with fixed sentences and leaves the other
 * codes to the platform's SystemWords.
 */
#include "src/sfdfix/Console.h"

#include <cerrno>
#include <string>

#include "platform/errors/Exceptions.h"

#ifdef _WIN32
#include <windows.h>
#endif

void PrintError(std::string_view message) {
  // Joined into one string first, so the whole line goes out in a single WriteErr call.
  WriteErr("sfdfix: " + std::string(message) + "\n");
}

void Output::Write(std::string_view text) {
  if (ended_) return;
  const int error = WriteOut(text);
  if (error == 0) return;
  // Set before the reader check: both kinds of failure stop later writes, but a reader gone leaves
  // failure_ at 0, so Failed() stays false.
  ended_ = true;
  if (ReaderGone(error)) return;
  failure_ = error;
  PrintError("write error: " + SystemReason(error));
}

std::string SystemReason(int code) {
  switch (code) {
    case ReasonChangedWhileRead:
      return "the file changed while it was read";
    case ReasonEndedEarly:
      return "the file ended early";
    case ReasonDeviceName:
      return "the name of a device";
    case ReasonDevice:
      return "a device, not a file";
    case ReasonTargetMoved:
      return "the file was moved or replaced while it was repaired";
    case ReasonOwnedByAnother:
#ifdef _WIN32
      // Seen under Wine, whose rename gives the file away even when root repairs.
      return "the file belongs to another user, and a repair would take it from them (run "
             "sfdfix as that user, or remove the file first)";
#else
      return "the file belongs to another user, and a repair would take it from them (run "
             "sfdfix as that user or as root, or remove the file first)";
#endif
    case ReasonGroupNotYours:
      return "the file is yours, but its group is one you are not in, and a repair could not "
             "keep that group (run sfdfix as root, or first chgrp the file to a group of "
             "yours)";
    case ReasonCapabilitiesNotKept:
      return "the file has capabilities (security.capability), which only root can give the "
             "repaired file (run sfdfix as root, or remove them first with setcap -r)";
    case ReasonLongerThanItsSize:
      return "not a plain file: it holds more than its size says";
    case ReasonStreamName:
      return "a stream of a file (NAME:stream), not a file of its own";
    case ReasonTargetAppeared:
      return "another program made the file as the repair began, and --no-clobber keeps it";
    case ReasonTargetChanged:
      return "another program wrote to the file while it was repaired, and the replace would "
             "lose what it wrote (repair it again once nothing writes to it)";
    case ReasonFolderKeepsNames:
      return "the folder is append-only or immutable, so no name in it can be replaced "
             "(repair to a new name, or to another folder)";
    case ReasonInUse:
#ifdef _WIN32
    // Windows' own codes for a file held unshared or a locked range get the same words as
    // ReasonInUse.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
#endif
      return "the file is in use by another program";
    case ReasonFolderNotWritable: {
#ifdef _WIN32
      std::string denied = SystemWords(ERROR_ACCESS_DENIED);
#else
      std::string denied = SystemWords(EACCES);
#endif
      // The system's words may end in a full stop, which would stand in front of the bracket added
      // next: "Access is denied." goes on as "Access is denied (a repair ...".
      if (!denied.empty() && denied.back() == '.') denied.pop_back();
      return denied +
             " (a repair is written beside its target first, so the folder must be writable)";
    }
    default:
      return SystemWords(code);
  }
}
