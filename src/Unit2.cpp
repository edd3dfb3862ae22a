#include "src/Unit2.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/errors/Exceptions.h"
#include "platform/files/FileStream.h"

namespace {

// A stream error that ends the job, with the field of the file it names: the job says
// which file failed, so that no caller need find it by the error's path.
template <class Error>
struct Failure {
  PathField file;
  Error error;
};

// The failure of a job whose new file replaced the target, but whose folder's flush
// failed: the target holds the whole repair, which may not be on the disk.
struct NotConfirmedFailure {
  PathField file;
  EWriteError error;
};

// What a job that breaks off after it began to write leaves at the target's name.
enum class TargetLeft {
  AsItWas,        // a file: the new file is discarded, the old target stays
  PartlyWritten,  // a device written in place: it holds what reached it
};

// The log's line for a job that broke off: the program's own words say no more of a
// device than that the repair is incomplete.
const char* BrokenOffLine(TargetLeft targetLeft) {
  return targetLeft == TargetLeft::AsItWas ? "Fixing failed, the target was left as it was."
                                           : "Fixing failed, the fixed SFD is incomplete.";
}

// Ends a job that broke off after it began to write: the log says so before the
// error box names the file.
template <class Error>
[[noreturn]] void StopIncomplete(RepairSink& sink, const RepairPaths& paths, PathField file,
                                 int reason, TargetLeft targetLeft) {
  sink.AppendLog(BrokenOffLine(targetLeft));
  throw Failure<Error>{file, Error(paths.Of(file), reason)};
}

// Ends a job whose target could not be written, as StopIncomplete does. A file system
// that says something else than "disk full" when it is (a full FAT through FUSE:
// "Operation not permitted") is told by the room left: less than the whole repair.
[[noreturn]] void StopWriteFailed(RepairSink& sink, const RepairPaths& paths,
                                  const TFileStream& target, int code, TargetLeft targetLeft,
                                  int64_t repairSize) {
  sink.AppendLog(BrokenOffLine(targetLeft));
  Failure<EWriteError> failure{PathField::Target, EWriteError(paths.Of(PathField::Target), code)};
  if (const int64_t free = target.FreeSpace(); free >= 0 && free < repairSize)
    failure.error.SetFreeBytes(free);
  throw failure;
}

// One field's path, read from the sink just before its file is opened, and the file
// opened by `open`: a refusal of the path or a failed open ends the job as a failed
// open of that field's file.
template <class Open>
TFileStream& OpenField(RepairSink& sink, RepairPaths& paths, PathField file, Open open) {
  try {
    paths.Of(file) = sink.ReadPath(file);
    return open(paths.Of(file));
  } catch (const EFOpenError& error) {
    throw Failure<EFOpenError>{file, error};
  } catch (const EFCreateError& error) {
    throw Failure<EFCreateError>{file, error};
  }
}

// Why a read of `stream` failed: the system's code, or a file that ended before the
// size it had at its open.
int ReadFailure(const TFileStream& stream) {
  return stream.LastError() != 0 ? stream.LastError() : ReasonEndedEarly;
}

// Whether `stream` holds a byte at its size, read there once. A device has no size (the
// null device under Windows) and nothing to check.
bool RunsPastItsSize(TFileStream& stream) {
  if (stream.Size() < 0) return false;
  stream.Seek(stream.Size());
  uint8_t byte = 0;
  return stream.Read(&byte, 1) > 0;
}

}  // namespace

struct RepairJob::Files {
  RepairPaths paths;
  std::optional<TFileStream> original;
  std::optional<TFileStream> downsampled;
  std::optional<TFileStream> target;
  TargetLeft targetLeft = TargetLeft::AsItWas;  // what a job that breaks off leaves
  int64_t repairSize = 0;  // the size of the whole repair, for a failed write's words
};

RepairJob::RepairJob(RepairSink& sink) : sink_(sink), files_(std::make_unique<Files>()) {}

RepairJob::~RepairJob() {
  CloseAll();
  if (replacing_) sink_.EndReplace();
}

void RepairJob::CloseAll() noexcept {
  CloseInputs();
  if (files_->target) files_->target->Close();
}

void RepairJob::CloseInputs() noexcept {
  if (files_->original) files_->original->Close();
  if (files_->downsampled) files_->downsampled->Close();
}

void RepairJob::ReleaseCopy() noexcept {
  CloseInputs();
  // Copy() flushed it: there is nothing left to fail.
  if (files_->target) files_->target->ReleaseBuffer();
}

// Runs one step, which returns the job's end when it ends the job without a failure,
// or throws the Failure that ends it. Each failure is caught here and told once the
// files are closed, so the sink hears of the end only when every file is free again.
template <class Step>
bool RepairJob::Run(Step step) {
  const auto ended = [this](JobEnd end, const JobFailure* failure) {
    CloseAll();
    end_ = end;
    sink_.JobEnded(end, failure);
    return false;
  };
  const auto failed = [&ended](JobEnd end, PathField file, const EStreamError& error) {
    const JobFailure failure{file, error};
    return ended(end, &failure);
  };
  try {
    if (const std::optional<JobEnd> end = step()) return ended(*end, nullptr);
    return true;
  } catch (const Failure<EFOpenError>& failure) {
    return failed(JobEnd::OpenFailed, failure.file, failure.error);
  } catch (const Failure<EFCreateError>& failure) {
    return failed(JobEnd::OpenFailed, failure.file, failure.error);
  } catch (const Failure<EReadError>& failure) {
    return failed(JobEnd::CopyFailed, failure.file, failure.error);
  } catch (const Failure<EWriteError>& failure) {
    return failed(JobEnd::CopyFailed, failure.file, failure.error);
  } catch (const NotConfirmedFailure& failure) {
    return failed(JobEnd::NotConfirmed, failure.file, failure.error);
  }
}

bool RepairJob::Copy() {
  return Run([this]() -> std::optional<JobEnd> {
    RepairSink& sink = sink_;
    RepairPaths& paths = files_->paths;
    StreamBuffers* const buffers = sink.Buffers();
    const auto input = [buffers](std::optional<TFileStream>& stream) {
      return [&stream, buffers](const std::string& path) -> TFileStream& {
        return stream.emplace(path, StreamMode::OpenReadExclusive, nullptr, buffers);
      };
    };
    TFileStream& original = OpenField(sink, paths, PathField::Original, input(files_->original));
    TFileStream& downsampled =
        OpenField(sink, paths, PathField::Downsampled, input(files_->downsampled));
    TFileStream& target =
        OpenField(sink, paths, PathField::Target,
                  [this, &sink, buffers](const std::string& path) -> TFileStream& {
                    TFileStream& made = files_->target.emplace(path, StreamMode::CreateExclusive,
                                                               sink.Listings(), buffers);
                    // Found free before the job began, the name may have been taken
                    // since: what is there now is kept as well.
                    if (made.ReplacesAFile() && sink.KeepsAnExistingTarget())
                      throw EFCreateError(path, ReasonTargetAppeared);
                    return made;
                  });
    const TargetLeft targetLeft = files_->targetLeft =
        target.WritesInPlace() ? TargetLeft::PartlyWritten : TargetLeft::AsItWas;
    const int64_t repairSize = files_->repairSize =
        HeaderSize + std::max<int64_t>(downsampled.Size() - SkipSize, 0);
    if (targetLeft == TargetLeft::PartlyWritten) sink.TargetWrittenInPlace();

    // The log's lines and the warning are the program's own texts, misspellings
    // included: keep them letter for letter (Unit2.h).
    sink.AppendLog("Verifing SFD");
    // Zero-filled, so an original shorter than the header region leaves zeros, not
    // stale memory, behind its end.
    std::array<uint8_t, HeaderSize> header{};
    const int32_t headerRead = original.Read(header.data(), HeaderSize);
    // Fewer bytes than the original holds means the read failed: its zeros must not
    // reach the target as if they were the original's, nor pass for a wrong original.
    if (headerRead < std::min<int64_t>(original.Size(), HeaderSize))
      StopIncomplete<EReadError>(sink, paths, PathField::Original, ReadFailure(original),
                                 targetLeft);
    // More bytes than its size says: a file whose content runs past it (a /proc file).
    if (original.Size() >= 0 && headerRead > original.Size())
      StopIncomplete<EReadError>(sink, paths, PathField::Original, ReasonLongerThanItsSize,
                                 targetLeft);
    if (headerRead < 1 || header[0] != MarkerByte) {
      sink.ShowWarning("The SFD file its not correct.");
      sink.AppendLog("SFD file not valid.");
      return JobEnd::Rejected;
    }

    sink.AppendLog("Rearranging Header.");
    // Flushed at once: a disk that is full from the start fails here, at the header.
    if (target.Write(header.data(), HeaderSize) != HeaderSize || !target.Flush())
      StopWriteFailed(sink, paths, target, target.LastError(), targetLeft, repairSize);
    sink.AppendLog("Header rearranged and fixed");
    sink.AppendLog("Please wait, creating fixed SFD.");
    sink.Copied(HeaderSize, repairSize);

    std::array<uint8_t, BlockSize> block;
    downsampled.Seek(SkipSize);
    while (downsampled.Position() < downsampled.Size()) {
      // A caller that asks the job to stop gets it between two blocks, with no log
      // line: nothing failed.
      if (sink.StopRequested()) return JobEnd::Stopped;
      const int32_t got = downsampled.Read(block.data(), BlockSize);
      // A read that yields nothing before the end would leave the position where it
      // is and the loop spinning: it is a read error.
      if (got <= 0)
        StopIncomplete<EReadError>(sink, paths, PathField::Downsampled, ReadFailure(downsampled),
                                   targetLeft);
      if (target.Write(block.data(), got) != got)
        StopWriteFailed(sink, paths, target, target.LastError(), targetLeft, repairSize);
      sink.Copied(HeaderSize + downsampled.Position() - SkipSize, repairSize);
    }

    // A file whose content runs past the size it has (a /proc file) would be cut at
    // that size: one read past it must find nothing.
    const bool longer = RunsPastItsSize(downsampled);
    // A movie that another program wrote to while it was copied gave a mix of two; an
    // original changed meanwhile may have given a header of another.
    if (!original.Unchanged())
      StopIncomplete<EReadError>(sink, paths, PathField::Original, ReasonChangedWhileRead,
                                 targetLeft);
    if (!downsampled.Unchanged())
      StopIncomplete<EReadError>(sink, paths, PathField::Downsampled, ReasonChangedWhileRead,
                                 targetLeft);
    if (longer)
      StopIncomplete<EReadError>(sink, paths, PathField::Downsampled, ReasonLongerThanItsSize,
                                 targetLeft);
    // The last buffered bytes must reach the file before it replaces the target, and
    // the target must be replaced before success is claimed.
    if (!target.Flush())
      StopWriteFailed(sink, paths, target, target.LastError(), targetLeft, repairSize);
    return std::nullopt;
  });
}

void RepairJob::ReadyInstall() noexcept {
  if (files_->target) files_->target->Ready();
}

bool RepairJob::Install() {
  return Run([this]() -> std::optional<JobEnd> {
    if (!sink_.BeginReplace()) return JobEnd::Stopped;
    replacing_ = true;
    const TargetFile::Outcome installed = files_->target->Install();
    if (installed.failed == TargetFile::Failed::Nothing) return std::nullopt;
    replacing_ = false;
    sink_.EndReplace();
    const TargetLeft targetLeft = files_->targetLeft;
    if (installed.failed == TargetFile::Failed::Flush)
      StopWriteFailed(sink_, files_->paths, *files_->target, installed.code, targetLeft,
                      files_->repairSize);
    StopIncomplete<EFCreateError>(sink_, files_->paths, PathField::Target, installed.code,
                                  targetLeft);
  });
}

std::string RepairJob::FolderKey() const {
  return files_->target ? files_->target->FolderKey() : std::string();
}

int RepairJob::SyncFolder() noexcept {
  return files_->target ? files_->target->SyncFolder().code : 0;
}

void RepairJob::Confirm(int synced) {
  Run([this, synced]() -> std::optional<JobEnd> {
    replacing_ = false;
    sink_.EndReplace();
    if (synced != 0) {
      sink_.AppendLog(
          "Fixing failed, the target was replaced by the whole repair, but the system could "
          "not confirm it is on the disk.");
      throw NotConfirmedFailure{PathField::Target,
                                EWriteError(files_->paths.Of(PathField::Target), synced)};
    }
    sink_.AppendLog("Fixing finished succesfully. SFD rearranged and fixed! ;) enjoy it.");
    return JobEnd::Finished;
  });
}

JobEnd RunRepair(RepairSink& sink) {
  RepairJob job(sink);
  if (job.Copy() && job.Install()) job.Confirm(job.SyncFolder());
  return job.End();
}
