#include "src/Unit2.h"

#include <algorithm>
#include <array>

#include "platform/Exceptions.h"
#include "platform/FileStream.h"

namespace {

// A stream error that ends the job, with the field of the file it names: the job says
// which file failed, so that no caller need find it by the error's path.
template <class Error>
struct Failure {
  PathField file;
  Error error;
};

// Ends a job that broke off after it began to write: the log says so before the
// error box names the file. A target that is a file is as it was: the new file is
// discarded. A device written in place holds what reached it, and a folder that could
// not be synced may lose the replace in a crash: the program's own line says no more.
template <class Error>
[[noreturn]] void StopIncomplete(RepairSink& sink, const RepairPaths& paths, PathField file,
                                 int reason, bool targetAsItWas) {
  sink.AppendLog(targetAsItWas ? "Fixing failed, the target was left as it was."
                               : "Fixing failed, the fixed SFD is incomplete.");
  throw Failure<Error>{file, Error(paths.Of(file), reason)};
}

// One field's path, read from the sink just before its file is opened, and the file
// opened by `open`: a refusal of the path or a failed open ends the job as a failed
// open of that field's file.
template <class Open>
TFileStream OpenField(RepairSink& sink, RepairPaths& paths, PathField file, Open open) {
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

// The repair itself; it throws the Failure that ends it early.
JobEnd Repair(RepairSink& sink) {
  RepairPaths paths;
  const auto input = [](const std::string& path) {
    return TFileStream(path, StreamMode::OpenReadExclusive);
  };
  TFileStream original = OpenField(sink, paths, PathField::Original, input);
  TFileStream downsampled = OpenField(sink, paths, PathField::Downsampled, input);
  TFileStream target = OpenField(sink, paths, PathField::Target, [&sink](const std::string& path) {
    return TFileStream(path, StreamMode::CreateExclusive, sink.Listings());
  });
  const bool asItWas = !target.WritesInPlace();
  if (!asItWas) sink.TargetWrittenInPlace();

  const auto closeAll = [&] {
    original.Close();
    downsampled.Close();
    target.Close();
  };

  // The log's lines and the warning are the program's own texts, misspellings included:
  // keep them letter for letter (Unit2.h).
  sink.AppendLog("Verifing SFD");
  // Zero-filled, so an original shorter than the header region leaves zeros, not
  // stale memory, behind its end.
  std::array<uint8_t, HeaderSize> header{};
  const int32_t headerRead = original.Read(header.data(), HeaderSize);
  // Fewer bytes than the original holds means the read failed: its zeros must not
  // reach the target as if they were the original's, nor pass for a wrong original.
  if (headerRead < std::min<int64_t>(original.Size(), HeaderSize))
    StopIncomplete<EReadError>(sink, paths, PathField::Original, ReadFailure(original), asItWas);
  if (headerRead < 1 || header[0] != MarkerByte) {
    sink.ShowWarning("The SFD file its not correct.");
    sink.AppendLog("SFD file not valid.");
    closeAll();
    return JobEnd::Rejected;
  }

  sink.AppendLog("Rearranging Header.");
  // Flushed at once: a disk that is full from the start fails here, at the header.
  if (target.Write(header.data(), HeaderSize) != HeaderSize || !target.Flush())
    StopIncomplete<EWriteError>(sink, paths, PathField::Target, target.LastError(), asItWas);
  sink.AppendLog("Header rearranged and fixed");
  sink.AppendLog("Please wait, creating fixed SFD.");
  const int64_t total = HeaderSize + std::max<int64_t>(0, downsampled.Size() - SkipSize);
  sink.Copied(HeaderSize, total);

  std::array<uint8_t, BlockSize> block;
  downsampled.Seek(SkipSize);
  while (downsampled.Position() < downsampled.Size()) {
    // A caller that asks the job to stop gets it between two blocks, with no log line:
    // nothing failed.
    if (sink.StopRequested()) {
      closeAll();
      return JobEnd::Stopped;
    }
    const int32_t got = downsampled.Read(block.data(), BlockSize);
    // A read that yields nothing before the end would leave the position where it
    // is and the loop spinning: it is a read error.
    if (got <= 0)
      StopIncomplete<EReadError>(sink, paths, PathField::Downsampled, ReadFailure(downsampled),
                                 asItWas);
    if (target.Write(block.data(), got) != got)
      StopIncomplete<EWriteError>(sink, paths, PathField::Target, target.LastError(), asItWas);
    sink.Copied(HeaderSize + downsampled.Position() - SkipSize, total);
  }

  // A movie that another program wrote to while it was copied gave a mix of two.
  if (!downsampled.Unchanged())
    StopIncomplete<EReadError>(sink, paths, PathField::Downsampled, ReasonChangedWhileRead,
                               asItWas);
  // The last buffered bytes must reach the file before it replaces the target, and the
  // target must be replaced before success is claimed.
  if (!target.Flush())
    StopIncomplete<EWriteError>(sink, paths, PathField::Target, target.LastError(), asItWas);
  if (!sink.BeginReplace()) {
    closeAll();
    return JobEnd::Stopped;
  }
  const TargetFile::Outcome replaced = target.Replace();
  sink.EndReplace();
  switch (replaced.failed) {
    case TargetFile::Failed::Nothing:
      break;
    case TargetFile::Failed::Flush:
      StopIncomplete<EWriteError>(sink, paths, PathField::Target, replaced.code, asItWas);
    case TargetFile::Failed::Replace:
      StopIncomplete<EFCreateError>(sink, paths, PathField::Target, replaced.code, asItWas);
    case TargetFile::Failed::FlushAfter:
      StopIncomplete<EWriteError>(sink, paths, PathField::Target, replaced.code, false);
  }
  sink.AppendLog("Fixing finished succesfully. SFD rearranged and fixed! ;) enjoy it.");
  closeAll();
  return JobEnd::Finished;
}

}  // namespace

JobEnd RunRepair(RepairSink& sink) {
  // Each failure is caught here, once Repair's files are closed, so the sink hears of
  // the end only when every file is free again.
  const auto failed = [&sink](JobEnd end, PathField file, const EStreamError& error) {
    const JobFailure failure{file, error};
    sink.JobEnded(end, &failure);
    return end;
  };
  JobEnd end;
  try {
    end = Repair(sink);
  } catch (const Failure<EFOpenError>& failure) {
    return failed(JobEnd::OpenFailed, failure.file, failure.error);
  } catch (const Failure<EFCreateError>& failure) {
    return failed(JobEnd::OpenFailed, failure.file, failure.error);
  } catch (const Failure<EReadError>& failure) {
    return failed(JobEnd::CopyFailed, failure.file, failure.error);
  } catch (const Failure<EWriteError>& failure) {
    return failed(JobEnd::CopyFailed, failure.file, failure.error);
  }
  sink.JobEnded(end, nullptr);
  return end;
}
