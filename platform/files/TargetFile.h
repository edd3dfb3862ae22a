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
// refused as the system refuses it. The old target is held unshared from the start
// until its replace, and the new file from the instant it is made until it is closed,
// so that no other job's sweep takes it for a leftover.
//
// Before the replace, the new file's bytes are on stable storage, and on POSIX the
// folder is synced after it: once Replace() returns 0, a crash of the system leaves
// the repair under the target's name. (On a file system with neither
// RENAME_NOREPLACE nor links, FAT through FUSE, a new name is made empty and
// exclusively just before the finished file is renamed over it: a crash in that
// instant can leave that empty file.)
//
// A device is written in place, and only the ones a user means: the null device by
// its own name, and on POSIX also /dev/full (1:3 and 1:7). Every other device is
// refused before any work. The halves are files/TargetFile_posix.cpp and
// files/TargetFile_win.cpp, each with its pieces by step (TargetPlace_posix.h and
// TargetPlace_win.h name them); the steps they share are in TargetFile.cpp.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/files/FileHandle.h"
#include "platform/files/FolderListings.h"

// Where a target is, as one system's half knows it: the old target, held, its folder,
// the target's name there and the new file's name until its replace. Each half defines
// it (TargetPlace_posix.h, TargetPlace_win.h).
struct TargetPlace;

class TargetFile {
 public:
  // Holds the old target, if there is one, and makes the new file beside it. Throws
  // EFCreateError(path, code) when either cannot be had, or when the replace could not
  // end well (an old target the new file cannot take the owner of, a folder that keeps
  // every name), before anything is written. Leftovers beside the target are looked for
  // in `listings` where given, else in the folder itself.
  explicit TargetFile(const std::string& path, FolderListings* listings = nullptr);
  // The checks of the constructor alone, for a run that only tells what it would do:
  // throws the same EFCreateError, but sweeps no leftover and makes no new file.
  static void Check(const std::string& path);
  // Close().
  ~TargetFile();
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  // The file to write: the new file, or the device itself.
  FileHandle& File() noexcept { return file_; }
  // True for a device written where it is: it has no old bytes to keep, so a repair
  // that breaks off leaves part of it there.
  bool InPlace() const noexcept { return !place_; }
  // True when an old target is there, held, for the new file to replace. Each half
  // defines it.
  bool ReplacesAFile() const noexcept;
  // The bytes free on the new file's file system for this user; -1 when unknown.
  int64_t FreeSpace() const noexcept;

  // Which step of Replace() failed.
  enum class Failed {
    Nothing,
    // The new file's bytes could not be put on stable storage: a write error. The
    // target is as it was.
    Flush,
    // The new file could not take the target's place. The target is as it was.
    Replace,
    // The new file took the target's place, but the folder could not be synced: it
    // may not survive a crash of the system.
    FolderFlush,
  };
  struct Outcome {
    Failed failed = Failed::Nothing;
    int code = 0;  // the system's code, or a reason of our own (errors/Exceptions.h)
  };

  // Puts the finished new file in the target's place: gives it the old file's owner,
  // group, permissions and extended attributes as they are now, where the system
  // keeps them, flushes it, replaces the target and syncs the folder. Nothing to do
  // for a device. The same as Install() and then SyncFolder().
  Outcome Replace() noexcept;

  // The replace in two steps, for a caller that puts several files in place and then
  // syncs each of their folders once (a batch): the flushed new file under the
  // target's name, its folder not yet synced...
  Outcome Install() noexcept;
  // Install()'s steps before the rename: the old target's owner, group, mode and
  // attributes onto the new file, and its bytes on stable storage. A caller that
  // installs several files takes these for all of them at once, on threads of their
  // own, so that their flushes wait on the disk together; Install() then takes only
  // the rest, and fails as this failed. Safe to run beside other files' steps.
  Outcome Ready() noexcept;
  // ...and then that folder's sync, which also covers every other file installed
  // in the same folder (the same FolderKey()) before it. Failed::FolderFlush if it fails.
  Outcome SyncFolder() noexcept;
  // The folder the target is in, by identity: the same for every spelling of that folder
  // (on POSIX its device and inode, on Windows its volume and file ID); empty for a
  // device, or where it cannot be had.
  std::string FolderKey() const;

  // Discards the new file unless it has replaced the target, then lets go of both.
  void Close() noexcept;

 private:
  // Frees a TargetPlace, which only its half knows whole.
  struct PlaceDeleter {
    void operator()(TargetPlace* place) const noexcept;
  };

  // The steps of Replace() that each half takes its own way. Each returns 0, or the
  // system's code (or a reason of ours) when it failed.
  // The old target's owner, group, mode and attributes, read now, onto the new file.
  int CarryOver() noexcept;
  // The new file's bytes and size on stable storage.
  int FlushNew() noexcept;
  // The new file under the target's name, in one step; the target as it was if not.
  int PutInPlace() noexcept;
  // POSIX: the old target just before the rename, as PutInPlace checks it: written to
  // since its open, a failure; its metadata changed since CarryOver, carried again.
  int CheckOldTarget() noexcept;
  // The name's change on stable storage.
  int FlushPlace() noexcept;
  // Removes the new file that did not replace the target, while it is still open.
  void DiscardNew() noexcept;

  FileHandle file_;
  std::unique_ptr<TargetPlace, PlaceDeleter> place_;  // null for a device written in place
  bool replaced_ = false;
  std::optional<Outcome> ready_;  // once Ready() ran
};
