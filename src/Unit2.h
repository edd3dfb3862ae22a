// The repair job: rebuilds a playable SFD from the original movie's header region
// and the downsampled movie's body. It knows nothing of windows; all it needs of its
// caller goes through RepairSink.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Thread.h"

constexpr int32_t HeaderSize = 12288;  // header region taken from the original
constexpr int32_t SkipSize = 6144;     // leading part of the downsampled file left out
constexpr int32_t BlockSize = 2048;    // unit of the body copy
constexpr uint8_t MarkerByte = 0x53;   // "S", the original's first byte

enum class PathField { Original, Downsampled, Target };

class EStreamError;
class FolderListings;

// How a job ended.
enum class JobEnd {
  Finished,    // the target is complete and has replaced any old one
  Rejected,    // the original does not start with the marker; the target is as it was
  Stopped,     // its caller asked it to stop (StopRequested, BeginReplace); nothing failed,
               // and the target is as it was, but a device written in place
  OpenFailed,  // an input could not be opened, or the target made or replaced
  CopyFailed,  // a read or write failed after the target was made; it is as it was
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
  // Told once the target is open when it is a device written where it is (the null
  // device, /dev/full): a stop then leaves on it whatever reached it.
  virtual void TargetWrittenInPlace() {}
  // Told after each write of the target: how many of its bytes are written, of all it
  // will hold. The window shows no progress.
  virtual void Copied(int64_t /*written*/, int64_t /*total*/) {}
  virtual void EndReplace() noexcept {}
  // How the job ended, with its failure for OpenFailed (EFOpenError, EFCreateError) and
  // CopyFailed (EReadError, EWriteError), null otherwise. Not called when something
  // unforeseen ends the job: the thread's own error box reports that.
  virtual void JobEnded(JobEnd end, const JobFailure* failure) = 0;
};

// One whole repair on the calling thread. Its last call to `sink` is JobEnded, after
// every file is closed, and it returns the same end. Only something unforeseen (no
// stream error) escapes it.
JobEnd RunRepair(RepairSink& sink);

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
