#include "src/sfdfix/Rerun.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/errors/Exceptions.h"
#include "platform/files/FileStream.h"
#include "platform/files/TargetFile.h"
#include "src/Unit2.h"
#include "src/sfdfix/FileSize.h"
#include "src/sfdfix/Folders.h"

namespace {

// The job's texts, letter for letter as Unit2.cpp writes them (Unit2.h).
constexpr char kVerifying[] = "Verifing SFD";
constexpr char kNotValid[] = "SFD file not valid.";
constexpr char kNotCorrect[] = "The SFD file its not correct.";
constexpr char kReadFailed[] = "Fixing failed, the target was left as it was.";
constexpr const char* kFixedLines[] = {
    "Rearranging Header.", "Header rearranged and fixed", "Please wait, creating fixed SFD.",
    "Fixing finished succesfully. SFD rearranged and fixed! ;) enjoy it."};

// A step that failed, as the job would end on it.
struct Stop {
  JobEnd end;
  PathField file;
};

// Whether the file at `path` holds exactly `header` followed by `downsampled` from
// its byte SkipSize on: the repair of the two, read to its end or to its first
// difference, never written.
bool HoldsTheRepair(const std::string& path, const std::array<uint8_t, HeaderSize>& header,
                    TFileStream& downsampled) {
  const int64_t body = std::max<int64_t>(0, downsampled.Size() - SkipSize);
  const std::optional<int64_t> size = FileSizeOf(path);
  if (!size || *size != HeaderSize + body) return false;
  try {
    TFileStream target(path, StreamMode::OpenReadExclusive);
    if (target.Size() != HeaderSize + body) return false;
    std::array<uint8_t, HeaderSize> held;
    if (target.Read(held.data(), HeaderSize) != HeaderSize || held != header) return false;
    std::array<uint8_t, BlockSize> want;
    std::array<uint8_t, BlockSize> got;
    downsampled.Seek(SkipSize);
    for (int64_t left = body; left > 0;) {
      const int32_t count = static_cast<int32_t>(std::min<int64_t>(left, BlockSize));
      if (downsampled.Read(want.data(), count) != count) return false;
      if (target.Read(got.data(), count) != count) return false;
      if (!std::equal(want.begin(), want.begin() + count, got.begin())) return false;
      left -= count;
    }
    return downsampled.Unchanged() && target.Unchanged();
  } catch (const EStreamError&) {
    return false;
  }
}

}  // namespace

Foreseen Foresee(RepairSink& sink, const RerunOptions& options,
                 const std::function<bool()>& notes) {
  const bool tell = options.dryRun;
  const auto ended = [&sink, tell](const Stop& stop, const EStreamError& error) {
    if (!tell) return Foreseen::Repair;
    const JobFailure failure{stop.file, error};
    sink.JobEnded(stop.end, &failure);
    return Foreseen::Ended;
  };
  // The job's order: both inputs, then the target, then the original's header.
  std::optional<TFileStream> original;
  std::optional<TFileStream> downsampled;
  for (const PathField field : {PathField::Original, PathField::Downsampled}) {
    try {
      const std::string path = sink.ReadPath(field);
      (field == PathField::Original ? original : downsampled)
          .emplace(path, StreamMode::OpenReadExclusive);
    } catch (const EFOpenError& error) {
      return ended({JobEnd::OpenFailed, field}, error);
    }
  }
  std::string target;
  try {
    target = sink.ReadPath(PathField::Target);
  } catch (const EFCreateError& error) {
    return ended({JobEnd::OpenFailed, PathField::Target}, error);
  }
  // What stands there, unless the run makes its folder first; a folder is no target to
  // keep, and the repair refuses it as the job does. Kept and up to date are decided
  // without the target's checks, which open it for writing: a target that is up to
  // date may well be read-only.
  const bool exists = !options.targetFolderMade && FileIdentityOf(target).has_value() &&
                      !IdentityOf(target).has_value();
  // As cp -n: what is there is kept, whatever the inputs hold.
  if (exists && options.existing == Existing::Keep) return Foreseen::Kept;

  // Zero-filled, as the job's, so that a short original compares as its repair does.
  std::array<uint8_t, HeaderSize> header{};
  const int32_t headerRead = original->Read(header.data(), HeaderSize);
  const bool readWhole = headerRead >= std::min<int64_t>(original->Size(), HeaderSize);
  const bool accepted = readWhole && headerRead >= 1 && header[0] == MarkerByte;
  if (accepted && exists && options.existing == Existing::Update &&
      HoldsTheRepair(target, header, *downsampled))
    return Foreseen::UpToDate;
  // The inputs are let go before the notes look at them, as the job's own open later
  // finds them: held, they would be refused to the notes as to any other open.
  const int originalError = original->LastError();
  original.reset();
  downsampled.reset();
  if (notes && notes()) return Foreseen::Refused;
  if (!tell) return Foreseen::Repair;

  // The job's checks of its target, which it takes before it reads the header.
  try {
    if (!options.targetFolderMade) TargetFile::Check(target);
  } catch (const EFCreateError& error) {
    return ended({JobEnd::OpenFailed, PathField::Target}, error);
  }
  sink.AppendLog(kVerifying);
  if (!readWhole) {
    sink.AppendLog(kReadFailed);
    const int reason = originalError != 0 ? originalError : ReasonEndedEarly;
    return ended({JobEnd::CopyFailed, PathField::Original},
                 EReadError(sink.ReadPath(PathField::Original), reason));
  }
  if (!accepted) {
    sink.ShowWarning(kNotCorrect);
    sink.AppendLog(kNotValid);
    sink.JobEnded(JobEnd::Rejected, nullptr);
    return Foreseen::Ended;
  }
  // Here the job makes the new file and begins to write: a dry run ends instead.
  for (const char* line : kFixedLines) sink.AppendLog(line);
  sink.JobEnded(JobEnd::Finished, nullptr);
  return Foreseen::Ended;
}

bool IgnoresCaseUnprobed(const std::string& folder) {
  const FolderListing listing = ListFiles(folder);
  for (const auto* names : {&listing.files, &listing.others}) {
    for (const std::string& name : *names) {
      for (const std::string& other : {InCapitals(name), InSmallLetters(name)}) {
        if (other == name) continue;
        const std::optional<FileId> named = FileIdentityOf(InFolder(folder, name));
        if (!named) continue;
        return FileIdentityOf(InFolder(folder, other)) == named;
      }
    }
  }
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}
