// Exceptions raised by the platform layer. Each knows its class name, which the
// "Application Error" box shows, and the code position where it was raised: the base
// constructor takes its caller's address, so the derived constructors are always
// inlined into the code that raises.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message);
  // An error that the system reports at `address`, as a fault of the processor.
  Exception(std::string message, const void* address)
      : message_(std::move(message)), address_(address) {}

  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  virtual const char* ClassName() const noexcept { return "Exception"; }
  // Code address of the raise, shown in the error box; not stable across builds.
  const void* Address() const noexcept { return address_; }

 private:
  std::string message_;
  const void* address_;
};

// Reasons of our own that a stream error may carry in place of a system code. They are
// negative, so that no errno or GetLastError() value is one of them.
enum OwnReason : int {
  // An input whose identity, size or change time differed after it was read: another
  // program wrote to it meanwhile.
  ReasonChangedWhileRead = -1001,
  // A name that the system reads as a device, such as "nul.sfd" or "prn" on Windows.
  ReasonDeviceName = -1002,
  // A device other than the null device, as an input on POSIX.
  ReasonDevice = -1003,
  // The target's folder does not let the new file be made, though the target may be
  // writable itself.
  ReasonFolderNotWritable = -1004,
  // The target at its name is no longer the file held since the start.
  ReasonTargetMoved = -1005,
  // A read that ended before the size the file had when it was opened.
  ReasonEndedEarly = -1006,
  // A file that another program holds (on POSIX, our lock: another job, or a program
  // that locks the file).
  ReasonInUse = -1007,
  // An old target of another user: the new file could not be given its owner and
  // group, and a replace would take the file from its owner.
  ReasonOwnedByAnother = -1008,
  // A folder that keeps every name it holds (append-only or immutable): the replace
  // needs a name removed there.
  ReasonFolderKeepsNames = -1009,
  // An old target of this user's in a group the user is not in: the new file could
  // not be given that group.
  ReasonGroupNotYours = -1010,
  // An old target with file capabilities (security.capability), which this user may
  // not give the new file.
  ReasonCapabilitiesNotKept = -1011,
  // An input whose content runs past the size it has (a /proc file): not a plain file.
  ReasonLongerThanItsSize = -1012,
  // An old target that another program wrote to while it was repaired: its new bytes
  // would be lost to the replace.
  ReasonTargetChanged = -1013,
  // A name with a stream part on Windows ("NAME:stream"): a stream of NAME, not a file
  // of its own.
  ReasonStreamName = -1014,
  // A target that a run which never replaces one found there after all: another
  // program made it once the run had found the name free.
  ReasonTargetAppeared = -1015,
};

// Errors of a file stream; the message names the file. The system's error code rides
// along for callers that show the reason (the command line); the message itself never
// holds it, so the error box's two lines stay as they are.
class EStreamError : public Exception {
 public:
  [[gnu::always_inline]] explicit EStreamError(std::string message)
      : Exception(std::move(message)) {}
  const char* ClassName() const noexcept override { return "EStreamError"; }

  // The message's words before the file name, as "Cannot open file"; empty for an
  // error made from a whole message.
  const char* Action() const noexcept { return action_; }
  // The file the error names, exactly as the stream was given it.
  const std::string& FileName() const noexcept { return fileName_; }
  // errno on POSIX, GetLastError() on Windows; 0 when the system gave no reason.
  int Code() const noexcept { return code_; }
  // Why the one who raised it refused the file, in its own words ("the same file as
  // the original"), in place of a system code; empty when Code() says why.
  const std::string& Refusal() const noexcept { return refusal_; }
  // For a write that failed on a disk that had less room left than the file needed: the
  // free bytes measured then, which tell a full disk whose file system gives another
  // code (a full FAT through FUSE says "Operation not permitted"); -1 otherwise.
  int64_t FreeBytes() const noexcept { return freeBytes_; }
  void SetFreeBytes(int64_t bytes) noexcept { freeBytes_ = bytes; }

 protected:
  [[gnu::always_inline]] EStreamError(const char* action, const std::string& fileName, int code,
                                      std::string refusal = {})
      : Exception(std::string(action) + " " + fileName),
        action_(action),
        fileName_(fileName),
        code_(code),
        refusal_(std::move(refusal)) {}

 private:
  const char* action_ = "";
  std::string fileName_;
  int code_ = 0;
  std::string refusal_;
  int64_t freeBytes_ = -1;
};

class EFOpenError : public EStreamError {
 public:
  [[gnu::always_inline]] explicit EFOpenError(const std::string& fileName, int code = 0)
      : EStreamError("Cannot open file", fileName, code) {}
  // A file its caller refuses before it is opened, and why.
  [[gnu::always_inline]] EFOpenError(const std::string& fileName, std::string refusal)
      : EStreamError("Cannot open file", fileName, 0, std::move(refusal)) {}
  const char* ClassName() const noexcept override { return "EFOpenError"; }
};

class EFCreateError : public EStreamError {
 public:
  [[gnu::always_inline]] explicit EFCreateError(const std::string& fileName, int code = 0)
      : EStreamError("Cannot create file", fileName, code) {}
  // A target its caller refuses before it is made, and why.
  [[gnu::always_inline]] EFCreateError(const std::string& fileName, std::string refusal)
      : EStreamError("Cannot create file", fileName, 0, std::move(refusal)) {}
  const char* ClassName() const noexcept override { return "EFCreateError"; }
};

class EReadError : public EStreamError {
 public:
  [[gnu::always_inline]] explicit EReadError(const std::string& fileName, int code = 0)
      : EStreamError("Cannot read file", fileName, code) {}
  const char* ClassName() const noexcept override { return "EReadError"; }
};

class EWriteError : public EStreamError {
 public:
  [[gnu::always_inline]] explicit EWriteError(const std::string& fileName, int code = 0)
      : EStreamError("Cannot write file", fileName, code) {}
  const char* ClassName() const noexcept override { return "EWriteError"; }
};
