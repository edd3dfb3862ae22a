// Where a repair writes its target. A target that is a file, or is not there yet, is
// written as a new file beside it, in its folder, under a hidden name of sfdfix's own
// (".NAME.sfdfix-XXXXXX"), which no movie has; only a finished repair replaces the
// target with it, in one step. Every other end removes the new file and leaves the
// target as it was. A device (/dev/null, NUL, a full disk) is written in place. The
// halves are Target_posix.cpp and Target_win.cpp.
#pragma once

#include <string>

#ifndef _WIN32
#include "platform/posix/Descriptor.h"
#endif

class TargetFile {
 public:
  // `target` is the path to replace. A symbolic link is followed: the file it leads
  // to is replaced and the link stays. Throws EFCreateError(target, code) when the
  // new file cannot be made, or when someone holds the target.
  explicit TargetFile(const std::string& target);
  // Removes the new file unless it replaced the target.
  ~TargetFile();
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  // The path the repair creates: the new file, or the target itself for a device.
  const std::string& WritePath() const noexcept { return newFile_.empty() ? target_ : newFile_; }
  // Replaces the target with the finished new file, once its streams are closed.
  // Returns 0, or the system's error code when the replace failed.
  int Replace() noexcept;

 private:
  std::string target_;   // the file replaced: the target with its links followed
  std::string newFile_;  // empty when the target is written in place
  bool replaced_ = false;
#ifndef _WIN32
  Descriptor held_;  // the old target, held until it is replaced
#endif
};

// The name of a new file beside `name`: hidden, sfdfix's own, and short enough for
// any file system, whatever the length of `name`. `unique` makes it one of its kind.
std::string NewFileName(const std::string& name, const std::string& unique);
// Six letters and digits, new at each call.
std::string UniqueLetters();

// Whether the file system of `folder` takes two names that differ only in the case of
// their letters for one file, as Windows' and some Linux ones do. Asked with a probe
// file of sfdfix's own, made in `folder` and removed at once.
bool FolderIgnoresCase(const std::string& folder);

// A probe file's name: hidden, sfdfix's own, in small letters only.
std::string ProbeName();
// `name` with its ASCII letters in capitals.
std::string InCapitals(std::string name);
