// The repair job: rebuilds a playable SFD from the original movie's header region
// and the downsampled movie's body. It knows nothing of windows; all it needs of its
// caller goes through RepairSink.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/threads/Thread.h"

constexpr int32_t HeaderSize = 12288;  // header region taken from the original
constexpr int32_t SkipSize = 6144;     // leading part of the downsampled file left out
constexpr int32_t BlockSize = 2048;    // unit of the body copy
constexpr uint8_t MarkerByte = 0x53;   // "S", the original's first byte

enum class PathField { Original, Downsampled, Target };

class EStreamError;
class FolderListings;
class StreamBuffers;

// How a job ended.
enum class JobEnd {
  Finished,    // the target is complete and has replaced any old one
  Rejected,    // the original does not start with the marker; the target is as it was
  Stopped,     // its caller asked it to stop (StopRequested, BeginReplace); nothing failed,
               // and the target is as it was, but a device written in place
  OpenFailed,  // an input could not be opened, or the target made or replaced
  CopyFailed,  // a read or write failed after the target was made; it is as it was
  // The new file replaced the target and holds the whole repair, but the system could
  // not confirm that the change is on the disk (its folder's flush failed): a crash of
  // the system may yet bring back the old target, or none.
  NotConfirmed,
};

// Why a job failed: which of its three files, and the stream's error for it. The
// error's message names the path as the job read it; why is its Code() (the system's,
// or one of our own, OwnReason) or, for a file its caller refused, its Refusal().
struct JobFailure {
  PathField file;
  const EStreamError& error;
};

// The three paths of one job, exactly as the caller's fields hold them.
struct RepairPaths {
  std::string original;
  std::string downsampled;
  std::string target;

  // The path that names one field's file.
  std::string& Of(PathField field) {
    return field == PathField::Original      ? original
           : field == PathField::Downsampled ? downsampled
                                             : target;
  }
  const std::string& Of(PathField field) const {
    return field == PathField::Original      ? original
           : field == PathField::Downsampled ? downsampled
                                             : target;
  }
};

// What a job needs of its caller. Every call comes from the job's thread and
// returns when it is done. The job keeps its sink until its very end: JobEnded is
// its last call, after its files are closed, and releasing the sink its last act.
class RepairSink {
 public:
  virtual ~RepairSink() = default;
  // The path of one field's file, read just before the job opens it: the window's
  // current text. A caller that refuses the file throws the stream's own error for it
  // (EFOpenError, EFCreateError) with its words (Refusal), which ends the job as a
  // failed open of that file does.
  virtual std::string ReadPath(PathField field) = 0;
  // Appends one line at the end of the log.
  virtual void AppendLog(const std::string& line) = 0;
  // Shows a warning with a single OK button and returns once it is dismissed.
  virtual void ShowWarning(const std::string& text) = 0;
  // Asked between the blocks of the copy. True stops the job there: it closes its
  // files and ends as JobEnd::Stopped. The window never asks a job to stop.
  virtual bool StopRequested() { return false; }
  // Asked just before the finished file replaces the target, and told once that is
  // over: a caller that ends the program meanwhile waits for a replace under way, so
  // that no end leaves the new file half put in place. False: the caller is ending,
  // and the job stops there instead, as at StopRequested, leaving the target as it was.
  virtual bool BeginReplace() { return true; }
  // The listings of target folders that the caller shares between its jobs (a batch's),
  // where the job looks for leftovers beside its target; null: the job lists the folder.
  virtual FolderListings* Listings() { return nullptr; }
  // The buffers that the caller keeps from one of its jobs to the next (a batch's worker
  // runs one job at a time); null: the job's streams make their own.
  virtual StreamBuffers* Buffers() { return nullptr; }
  // True for a caller that never replaces a target: a file found at the target's name
  // when the job opens it is refused, and kept as it is.
  virtual bool KeepsAnExistingTarget() { return false; }
  // Told once the target is open when it is a device written where it is (the null
  // device, /dev/full): a stop then leaves on it whatever reached it.
  virtual void TargetWrittenInPlace() {}
  // Told after each write of the target: how many of its bytes are written, of all it
  // will hold. The window shows no progress.
  virtual void Copied(int64_t /*written*/, int64_t /*total*/) {}
  // Told once a replace that BeginReplace let begin is over, whichever way it went: its
  // install failed (the target is as it was), the folder's sync after it ended the job
  // (Confirm), or the job was dropped in between. The job changes the target's name no
  // more: a caller that waits to end may end. Not told after a BeginReplace that
  // returned false.
  virtual void EndReplace() noexcept {}
  // How the job ended, with its failure for OpenFailed (EFOpenError, EFCreateError),
  // CopyFailed (EReadError, EWriteError) and NotConfirmed (EWriteError), null otherwise. Not called
  // when something unforeseen ends the job: the thread's own error box reports that.
  virtual void JobEnded(JobEnd end, const JobFailure* failure) = 0;
};

// One whole repair on the calling thread. Its last call to `sink` is JobEnded, after
// every file is closed, and it returns the same end. Only something unforeseen (no
// stream error) escapes it.
JobEnd RunRepair(RepairSink& sink);

// The same repair in its steps, for a caller that overlaps the end of one repair with
// the copy of the next and syncs a folder once for several (sfdfix's batch). RunRepair
// takes them at once, in this order: Copy(), Install(), SyncFolder(), Confirm(). A step
// that returns false has ended the job as RunRepair would have: its files are closed
// and JobEnded was told. A job dropped before its end discards its new file.
class RepairJob {
 public:
  explicit RepairJob(RepairSink& sink);
  ~RepairJob();
  RepairJob(const RepairJob&) = delete;
  RepairJob& operator=(const RepairJob&) = delete;

  // The whole copy, up to the finished repair in its new file.
  bool Copy();
  // Lets go of what only the copy needed: the inputs, which Copy() has read whole, and
  // the target's buffer, which it has flushed. RunRepair holds them to the end.
  void ReleaseCopy() noexcept;
  // The finished file's flush and carried attributes ahead of Install(), on any thread
  // and beside other jobs' (it tells the sink nothing): their flushes then wait on the
  // disk together. Install() tells how it ended.
  void ReadyInstall() noexcept;
  // BeginReplace, then the finished file under the target's name, flushed; the folder
  // is not synced yet.
  bool Install();
  // The folder of the target, by identity: one SyncFolder() covers every job of that
  // folder installed before it. Empty for a device.
  std::string FolderKey() const;
  // Syncs the target's folder: 0, or the system's code (a reason of ours).
  int SyncFolder() noexcept;
  // Ends an installed job by the sync that followed its Install() (its own, or one of
  // another job of the same folder): 0 is success, else it is not confirmed.
  void Confirm(int synced);

  // How the job ended; valid once a step returned false or Confirm() returned.
  JobEnd End() const noexcept { return end_; }

 private:
  struct Files;
  template <class Step>
  bool Run(Step step);
  void CloseAll() noexcept;
  void CloseInputs() noexcept;

  RepairSink& sink_;
  std::unique_ptr<Files> files_;
  JobEnd end_ = JobEnd::Finished;
  bool replacing_ = false;  // between BeginReplace and EndReplace
};

// One repair, on a thread of its own: TThread::Create<Extraer>(sink) starts it. Its
// name ("extract"), like Unit2's, is the job's own and stays as it is: each press of
// Fix (Button1, Unit1.h) starts one Extraer, which runs RunRepair and ends.
//
// The lines the job writes to the log, and its warning (Unit2.cpp), are the program's
// own texts and stay letter for letter, misspellings included ("Verifing SFD", "Fixing
// finished succesfully. ...", "The SFD file its not correct."): sfdfix prints them
// too, and the READMEs, the man page and the tests quote them as they are.
class Extraer final : public TThread {
 protected:
  void Execute() override { RunRepair(*sink_); }

 private:
  friend class TThread;
  explicit Extraer(std::shared_ptr<RepairSink> sink) : sink_(std::move(sink)) {}

  std::shared_ptr<RepairSink> sink_;
};
