// The one way a repair writes its target. The target is written as a new file in its
// own folder, and that file takes the target's place, in one step, only once it is
// finished. Every other end (a wrong original, an error, a stop, the window closed,
// the process killed) leaves the target exactly as it was: an old target keeps every
// byte, and a new name stays free.
//
// The new file has a name only for the instant of its replace, wherever the system
// allows it: on Linux it is made with O_TMPFILE, on Windows it is marked for deletion
// as it is made, so that the system removes it however the process ends. Where that
// cannot be had (a file system without O_TMPFILE, no /proc), it has a hidden name of
// ours beside the target, ".NAME.sfdfix-XXXXXX"; a later repair of the same target
// removes such a file that nobody holds any more.
//
// The old target is opened for writing, as the shell's ">" opens it, and links are
// followed by the system alone, so a link another user planted in a shared folder is
// refused as the system refuses it. The old target is held unshared from the start,
// and the new file from its replace until it is closed.
//
// A device is written in place: the null device by its own name, and on POSIX any
// character device (/dev/full, a terminal). The halves are posix/TargetFile_posix.cpp
// and win32/TargetFile_win.cpp.
#pragma once

#include <memory>
#include <string>

#include "platform/FileHandle.h"

class TargetFile {
 public:
  // Holds the old target, if there is one, and makes the new file beside it. Throws
  // EFCreateError(path, code) when either cannot be had, before anything is written.
  explicit TargetFile(const std::string& path);
  // Close().
  ~TargetFile();
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  // The file to write: the new file, or the device itself.
  FileHandle& File() noexcept { return file_; }

  // Puts the finished new file in the target's place, with the old file's owner,
  // permissions and extended attributes where the system keeps them. Returns 0, or
  // the reason when the target could not be replaced; the target is then as it was.
  // Nothing to do for a device.
  int Replace() noexcept;

  // Discards the new file unless it has replaced the target, then lets go of both.
  void Close() noexcept;

  // The system's half: the old target's hold, the folder and the names. Each half
  // defines it.
  struct Place;

 private:
  FileHandle file_;
  std::unique_ptr<Place> place_;  // null for a device written in place
};

// The hidden name of a new file of ours beside the target `name`, at most `longest`
// bytes long: "." and as much of `name` as fits, without
// cutting a UTF-8 sequence, then ".sfdfix-" and six letters or digits.
std::string HiddenNameFor(const std::string& name, size_t longest, const std::string& unique);
// What every hidden name for `name` starts with, in the same cut.
std::string HiddenPrefixFor(const std::string& name, size_t longest);
// Whether `entry` is one of those names: the prefix and exactly six letters or digits.
bool IsHiddenNameFor(const std::string& entry, const std::string& prefix);
// Six letters and digits, new at each call.
std::string UniqueLetters();
