#include "src/sfdfix/Repair.h"

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/errors/Exceptions.h"
#include "src/sfdfix/Console.h"
#include "src/sfdfix/Interrupts.h"
#include "src/sfdfix/Notes.h"
#include "src/sfdfix/Progress.h"
#include "src/sfdfix/Quoting.h"
#include "src/sfdfix/Status.h"

namespace {

// Whether `code` says itself that the disk is full.
bool DiskFullCode(int code) {
#ifdef _WIN32
  return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
#else
  return code == ENOSPC || code == EDQUOT;
#endif
}

// Writes a line of output below the progress line, where there is one.
template <class Write>
void Tell(const RepairOptions& options, Write write) {
  if (options.progress != nullptr)
    options.progress->Below(write);
  else
    write();
}

// The outcome of a repair that ended as `end`, with `message` as the words of its end:
// its status, where the single repair tells the words and whether an interrupt still
// counts follow from the end.
RepairOutcome OutcomeOf(JobEnd end, std::string message, Foreseen untouched = Foreseen::Repair) {
  RepairOutcome outcome;
  outcome.end = end;
  outcome.status = ExitStatusOf(end);
  outcome.message = std::move(message);
  // A finished or rejected repair told its words as they came (its notes, the job's
  // warning, a kept target's line); a failure and a stop end with theirs.
  outcome.told =
      end == JobEnd::Finished || end == JobEnd::Rejected ? Told::AsItCame : Told::AtTheEnd;
  // A target that has been replaced is the run's outcome, whenever an interrupt came;
  // so is one left as it is (up to date, kept), which ends as finished.
  outcome.interruptible = end != JobEnd::Finished && end != JobEnd::NotConfirmed;
  outcome.untouched = untouched;
  return outcome;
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
    warning_ = text;
    if (options_.output != nullptr) Tell(options_, [&] { PrintError("warning: " + text); });
  }
  void Copied(int64_t written, int64_t total) override {
    if (options_.progress != nullptr) options_.progress->Copied(options_.movie, written, total);
  }
  bool StopRequested() override {
    return options_.interrupts != nullptr && options_.interrupts->Requested();
  }
  bool BeginReplace() override {
    return !(options_.stopsAtTheReplace && options_.stopsAtTheReplace());
  }
  FolderListings* Listings() override { return options_.listings; }
  StreamBuffers* Buffers() override { return options_.buffers; }
  bool KeepsAnExistingTarget() override {
    return options_.rerun != nullptr && options_.rerun->existing == Existing::Keep;
  }
  void TargetWrittenInPlace() override { inPlace_ = true; }
  void JobEnded(JobEnd end, const JobFailure* failure) override {
    end_ = end;
    if (failure != nullptr) error_ = Described(*failure);
    if (end == JobEnd::NotConfirmed) {
      if (!error_.empty() && error_.back() == '.') error_.pop_back();
      error_ += "; " + QuotedName(files_.shown.target) +
                " holds the whole repair, but it is not known to be on the disk";
    }
  }

  // How the repair ended, once the job told it, in the words of its end. `notes`, those
  // on the inputs, are the words of a finished repair; `untouched` says of a finished
  // one that nothing was written.
  RepairOutcome Outcome(const std::vector<std::string>& notes,
                        Foreseen untouched = Foreseen::Repair) const {
    switch (end_) {
      case JobEnd::Finished:
        if (untouched == Foreseen::Kept) return OutcomeOf(end_, "the target exists", untouched);
        if (untouched == Foreseen::UpToDate) return OutcomeOf(end_, {}, untouched);
        return OutcomeOf(end_, JoinedNotes(notes));
      case JobEnd::Rejected:
        return OutcomeOf(end_, warning_);
      case JobEnd::Stopped:
        return OutcomeOf(end_, "interrupted; " + QuotedName(files_.shown.target) +
                                   (inPlace_ ? " is a device and may hold part of the repair"
                                             : " was left as it was"));
      case JobEnd::OpenFailed:
      case JobEnd::CopyFailed:
      case JobEnd::NotConfirmed:
        break;
    }
    return OutcomeOf(end_, error_);
  }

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
    if (error.FreeBytes() >= 0 && !DiskFullCode(error.Code())) {
      if (!text.empty() && text.back() == '.') text.pop_back();
      text += " (the disk may be full: " + std::to_string(error.FreeBytes()) + " bytes free)";
    }
    return text;
  }

  const RepairFiles& files_;
  const RepairOptions& options_;
  const std::optional<FileId> original_;
  const std::optional<FileId> downsampled_;
  const std::optional<FileId> target_;
  JobEnd end_ = JobEnd::OpenFailed;
  bool inPlace_ = false;  // the target is a device written where it is
  std::string warning_;   // the job's warning, on a rejected original
  std::string error_;     // for a failure: "Cannot open file NAME: REASON"
};

// The notes on the inputs, told on standard error where the repair has an output, and
// with strict the refusal they make: the target is not touched, as for a wrong
// original, and the notes say why. They come before the job writes a byte, whatever
// it then meets.
struct Noted {
  std::vector<std::string> notes;
  std::optional<RepairOutcome> refused;
};

Noted NoteInputs(const RepairFiles& files, const RepairOptions& options) {
  Noted noted{RepairNotes(files.shown, files.opened), std::nullopt};
  const bool refuses = options.strict && !noted.notes.empty();
  if (refuses) noted.refused = OutcomeOf(JobEnd::Rejected, JoinedNotes(noted.notes));
  if (options.output != nullptr && !noted.notes.empty()) {
    Tell(options, [&] {
      for (const std::string& note : noted.notes)
        PrintError((refuses ? "rejected (--strict): " : "note: ") + note);
    });
  }
  return noted;
}

// The steps before the job: a run again may end there (a target kept or up to date,
// and a dry run always), and the notes on the inputs are told, which strict makes a
// refusal. The outcome when they end the repair; else the job is to run, with `notes`
// to tell at its end.
std::optional<RepairOutcome> BeforeTheJob(SfdfixSink& sink, const RepairFiles& files,
                                          const RepairOptions& options,
                                          std::vector<std::string>& notes) {
  std::optional<Noted> noted;
  const auto tellNotes = [&] {
    noted = NoteInputs(files, options);
    return noted->refused.has_value();
  };
  const Foreseen foreseen = options.rerun != nullptr && options.rerun->Asked()
                                ? Foresee(sink, *options.rerun, tellNotes)
                                : Foreseen::Repair;
  if (foreseen == Foreseen::UpToDate || foreseen == Foreseen::Kept) {
    sink.JobEnded(JobEnd::Finished, nullptr);
    RepairOutcome outcome = sink.Outcome({}, foreseen);
    if (options.output != nullptr)
      Tell(options, [&] {
        options.output->Write(QuotedName(files.shown.target) +
                              (foreseen == Foreseen::Kept ? ": kept: " + outcome.message
                                                          : std::string(": up to date")) +
                              "\n");
      });
    return outcome;
  }
  // Not told yet where the steps ended before the place for them.
  if (!noted) tellNotes();
  if (noted->refused) return std::move(noted->refused);
  if (foreseen == Foreseen::Ended) {
    // A dry run heard the job's lines and its end: a repair it would finish carries the
    // notes, as the real run's does.
    return sink.Outcome(noted->notes);
  }
  notes = std::move(noted->notes);
  return std::nullopt;
}

}  // namespace

RepairOutcome RepairOnce(const RepairFiles& files, const RepairOptions& options) {
  SfdfixSink sink(files, options);
  std::vector<std::string> notes;
  if (std::optional<RepairOutcome> early = BeforeTheJob(sink, files, options, notes))
    return std::move(*early);
  RunRepair(sink);
  return sink.Outcome(notes);
}

struct StagedRepair::State {
  State(const RepairFiles& theFiles, const RepairOptions& theOptions)
      : files(theFiles),
        options(theOptions),
        sink(files, options),
        early(BeforeTheJob(sink, files, options, notes)),
        job(sink) {}
  const RepairFiles& files;
  const RepairOptions options;
  SfdfixSink sink;
  std::vector<std::string> notes;  // before early, which fills it
  const std::optional<RepairOutcome> early;
  RepairJob job;  // after the sink, which it uses until it is gone
};

StagedRepair::StagedRepair(const RepairFiles& files, const RepairOptions& options)
    : state_(std::make_unique<State>(files, options)) {}

StagedRepair::~StagedRepair() = default;

const std::optional<RepairOutcome>& StagedRepair::EndedBeforeTheJob() const noexcept {
  return state_->early;
}

RepairJob& StagedRepair::Job() noexcept {
  return state_->job;
}

RepairOutcome StagedRepair::Outcome() {
  return state_->sink.Outcome(state_->notes);
}
