#include "src/sfdfix/Repair.h"

#include <optional>
#include <utility>

#include "platform/Exceptions.h"
#include "src/sfdfix/Console.h"
#include "src/sfdfix/FileSize.h"
#include "src/sfdfix/Interrupts.h"
#include "src/sfdfix/Progress.h"
#include "src/sfdfix/Quoting.h"
#include "src/sfdfix/Status.h"

namespace {

// Writes a line of output below the progress line, where there is one.
template <class Write>
void Tell(const RepairOptions& options, Write write) {
  if (options.progress != nullptr)
    options.progress->Below(write);
  else
    write();
}

// The job's caller. The files are told apart by identity before the job starts:
// once it holds the original, a second open of that file would fail with the
// system's words for someone else's hold, which would be wrong.
class SfdfixSink final : public RepairSink {
 public:
  SfdfixSink(const RepairFiles& files, const RepairOptions& options)
      : files_(files),
        options_(options),
        original_(FileIdentityOf(files.opened.original)),
        downsampled_(FileIdentityOf(files.opened.downsampled)),
        target_(FileIdentityOf(files.opened.target)) {}

  std::string ReadPath(PathField field) override {
    switch (field) {
      case PathField::Original:
        break;
      case PathField::Downsampled:
        if (original_ && original_ == downsampled_)
          throw EFOpenError(files_.opened.downsampled, "the same file as the original");
        return files_.opened.downsampled;
      case PathField::Target:
        return CheckedTarget();
    }
    return files_.opened.original;
  }

  void AppendLog(const std::string& line) override {
    if (options_.output != nullptr) Tell(options_, [&] { options_.output->Write(line + "\n"); });
  }
  void ShowWarning(const std::string& text) override {
    outcome_.warning = text;
    if (options_.output != nullptr) Tell(options_, [&] { PrintError("warning: " + text); });
  }
  void Copied(int64_t written, int64_t total) override {
    if (options_.progress != nullptr) options_.progress->Copied(options_.movie, written, total);
  }
  bool StopRequested() override {
    return options_.interrupts != nullptr && options_.interrupts->Requested();
  }
  FolderListings* Listings() override { return options_.listings; }
  void TargetWrittenInPlace() override { outcome_.inPlace = true; }
  void JobEnded(JobEnd end, const JobFailure* failure) override {
    outcome_.end = end;
    outcome_.status = ExitStatusOf(end);
    if (failure != nullptr) outcome_.error = Described(*failure);
  }

  RepairOutcome Finish() { return std::move(outcome_); }

 private:
  // A target that is an input would be replaced under the job's feet: it is refused
  // before anything is written.
  std::string CheckedTarget() {
    std::string clash;
    if (target_ && target_ == original_) {
      clash = "the same file as the original " + QuotedName(files_.shown.original);
    } else if (target_ && target_ == downsampled_) {
      clash = "the same file as the downsampled movie " + QuotedName(files_.shown.downsampled);
    } else if (target_ && options_.otherInputs != nullptr) {
      if (const auto found = options_.otherInputs->find(*target_);
          found != options_.otherInputs->end())
        clash = "the same file as " + found->second;
    }
    if (!clash.empty()) throw EFCreateError(files_.opened.target, std::move(clash));
    return files_.opened.target;
  }

  // The failure as the job told it, naming its file as the user spelled it, and why.
  std::string Described(const JobFailure& failure) const {
    const EStreamError& error = failure.error;
    std::string text =
        std::string(error.Action()) + " " + QuotedName(files_.shown.Of(failure.file));
    if (!error.Refusal().empty())
      text += ": " + error.Refusal();
    else if (error.Code() != 0)
      text += ": " + SystemReason(error.Code());
    return text;
  }

  const RepairFiles& files_;
  const RepairOptions& options_;
  const std::optional<FileId> original_;
  const std::optional<FileId> downsampled_;
  const std::optional<FileId> target_;
  RepairOutcome outcome_;
};

// Both inputs start with "S" when the fields are swapped, so the job repairs them all
// the same, to a target that is larger than the original and does not play. A
// downsampled movie is the smaller: one larger than its original says what went wrong.
std::string SwappedNote(const RepairFiles& files) {
  const std::optional<int64_t> original = FileSizeOf(files.opened.original);
  const std::optional<int64_t> downsampled = FileSizeOf(files.opened.downsampled);
  if (!original || !downsampled || *downsampled <= *original) return "";
  return "the downsampled movie " + QuotedName(files.shown.downsampled) + " (" +
         std::to_string(*downsampled) + " bytes) is larger than the original " +
         QuotedName(files.shown.original) + " (" + std::to_string(*original) +
         " bytes): were the two swapped?";
}

}  // namespace

RepairOutcome RepairOnce(const RepairFiles& files, const RepairOptions& options) {
  SfdfixSink sink(files, options);
  // A run again may end before the job's first write, and a dry run always does.
  const Foreseen foreseen = options.rerun != nullptr && options.rerun->Asked()
                                ? Foresee(sink, *options.rerun)
                                : Foreseen::Repair;
  if (foreseen == Foreseen::Repair) RunRepair(sink);
  if (foreseen == Foreseen::UpToDate || foreseen == Foreseen::Kept) {
    sink.JobEnded(JobEnd::Finished, nullptr);
    RepairOutcome outcome = sink.Finish();
    outcome.untouched = foreseen;
    if (options.output != nullptr)
      Tell(options, [&] {
        options.output->Write(QuotedName(files.shown.target) + (foreseen == Foreseen::Kept
                                                                    ? ": kept: the target exists\n"
                                                                    : ": up to date\n"));
      });
    return outcome;
  }
  RepairOutcome outcome = sink.Finish();
  if (outcome.end == JobEnd::Finished) {
    outcome.note = SwappedNote(files);
    if (!outcome.note.empty() && options.output != nullptr)
      Tell(options, [&] { PrintError("note: " + outcome.note); });
  }
  return outcome;
}
