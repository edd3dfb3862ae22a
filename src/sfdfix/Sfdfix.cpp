#include "src/sfdfix/Sfdfix.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/Thread.h"
#include "src/Unit2.h"
#include "src/sfdfix/Batch.h"

namespace {

constexpr char kUsage[] =
    "Usage: sfdfix ORIGINAL DOWNSAMPLED TARGET\n"
    "       sfdfix --batch [--jobs N] ORIGINALS DOWNSAMPLED TARGETS\n"
    "       sfdfix --help | -h\n"
    "       sfdfix --version\n";

constexpr char kHelpBody[] =
    "\n"
    "Repairs a Sofdec movie (.sfd) that no longer plays on the Dreamcast since it was\n"
    "downsampled. Writes TARGET from the first 12288 bytes of ORIGINAL followed by\n"
    "DOWNSAMPLED from its byte 6144 to its end.\n"
    "\n"
    "  ORIGINAL     the movie before downsampling; it must start with \"S\"\n"
    "  DOWNSAMPLED  the downsampled movie\n"
    "  TARGET       the repaired movie to write; a file of that name is replaced\n"
    "\n"
    "The paths are used exactly as given, relative ones from the current folder.\n"
    "Every argument that starts with \"-\" is an option, up to a \"--\": all arguments\n"
    "after \"--\" are paths. Name a file that starts with \"-\" after \"--\", or as\n"
    "./-name.\n"
    "\n"
    "With --batch, every movie of a folder: each file in DOWNSAMPLED whose name ends\n"
    "in \".sfd\" (any case) is repaired with its namesake in ORIGINALS to the file of\n"
    "the same name in TARGETS. The namesake is the file of exactly that name, else\n"
    "the one whose name equals it ignoring case. Subfolders are not entered. TARGETS\n"
    "is made if it is missing (its parent must exist) and must be another folder\n"
    "than ORIGINALS and DOWNSAMPLED. A line for each movie as it ends, then a total:\n"
    "\n"
    "  $ sfdfix --batch originals downsampled fixed\n"
    "  ending.sfd: skipped: no original named ending.sfd\n"
    "  intro.sfd: fixed\n"
    "  logo.sfd: rejected: The SFD file its not correct.\n"
    "  1 fixed, 1 rejected, 0 failed, 1 skipped\n"
    "\n"
    "Options:\n"
    "  --batch      repair every movie of the folder DOWNSAMPLED, as above\n"
    "  --jobs N     with --batch: up to N repairs at a time (default 1)\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  the target was written and the repair succeeded\n"
    "  1  the original was rejected; the target is left empty\n"
    "  2  a wrong command line, or TARGETS is ORIGINALS or DOWNSAMPLED\n"
    "  3  a file could not be opened or created; with --batch also a folder that\n"
    "     is missing or cannot be read, no movie at all, or a movie without original\n"
    "  4  a read or write failed while copying; the target is incomplete\n"
    "  5  an unexpected internal error\n"
    "With --batch: 0 when every movie was fixed, else the highest status that any\n"
    "movie would have had alone.\n";

constexpr char kWarningPrefix[] = "sfdfix: warning: ";
constexpr char kErrorPrefix[] = "sfdfix: ";

// The job's caller on a shell: the paths come from the command line, log lines go to
// standard output, the warning and the error to standard error.
class ConsoleSink final : public RepairSink {
 public:
  explicit ConsoleSink(RepairPaths paths) : paths_(std::move(paths)) {}

  std::string ReadPath(PathField field) override { return paths_.Of(field); }
  void AppendLog(const std::string& line) override { WriteOut(line + "\n"); }
  void ShowWarning(const std::string& text) override { WriteErr(kWarningPrefix + text + "\n"); }
  void JobEnded(JobEnd, const Exception* error) override {
    if (error != nullptr) WriteErr(kErrorPrefix + error->Message() + "\n");
  }

 private:
  RepairPaths paths_;
};

int UsageError(const std::string& problem) {
  WriteErr(kErrorPrefix + problem + "\n" + kUsage + "Try 'sfdfix --help' for more information.\n");
  return ExitUsage;
}

// The repair runs on a thread of its own, joined before the status is known; what
// escapes it is rethrown here.
int Repair(RepairPaths paths) {
  ConsoleSink sink(std::move(paths));
  JobEnd end = JobEnd::OpenFailed;
  JoinableThread job([&] { end = RunRepair(sink); });
  job.Join();
  return ExitStatusOf(end);
}

// The value of --jobs: a whole number from 1 on, in at most nine decimal digits.
std::optional<int> JobCount(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int count = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + (c - '0');
  }
  if (count < 1) return std::nullopt;
  return count;
}

}  // namespace

int ExitStatusOf(JobEnd end) {
  switch (end) {
    case JobEnd::Finished:
      return ExitSuccess;
    case JobEnd::Rejected:
      return ExitRejected;
    case JobEnd::OpenFailed:
      return ExitOpenFailed;
    case JobEnd::CopyFailed:
      return ExitCopyFailed;
  }
  return ExitInternalError;
}

int RunSfdfix(const std::vector<std::string>& args) {
  try {
    std::vector<std::string> paths;
    bool optionsEnded = false;
    bool batch = false;
    std::optional<int> jobs;
    // Options are taken in order, wherever they stand before "--"; the first one
    // that ends the run decides.
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (optionsEnded || arg.empty() || arg[0] != '-') {
        paths.push_back(arg);
      } else if (arg == "--") {
        optionsEnded = true;
      } else if (arg == "--help" || arg == "-h") {
        WriteOut(std::string(kUsage) + kHelpBody);
        return ExitSuccess;
      } else if (arg == "--version") {
        WriteOut("sfdfix " SFDFIX_VERSION "\n");
        return ExitSuccess;
      } else if (arg == "--batch") {
        batch = true;
      } else if (arg == "--jobs") {
        if (i + 1 == args.size()) return UsageError("option '--jobs' needs a number");
        jobs = JobCount(args[++i]);
        if (!jobs) {
          return UsageError("option '--jobs' takes a number from 1 to 999999999, not '" + args[i] +
                            "'");
        }
      } else {
        return UsageError("unknown option '" + arg + "'");
      }
    }
    if (jobs && !batch) return UsageError("option '--jobs' goes with '--batch'");
    if (batch) {
      if (paths.size() != 3) {
        return UsageError("expected 3 folders (ORIGINALS DOWNSAMPLED TARGETS), got " +
                          std::to_string(paths.size()));
      }
      return RunBatch({paths[0], paths[1], paths[2]}, jobs.value_or(1));
    }
    if (paths.size() != 3) {
      return UsageError("expected 3 paths (ORIGINAL DOWNSAMPLED TARGET), got " +
                        std::to_string(paths.size()));
    }
    return Repair({paths[0], paths[1], paths[2]});
  } catch (const std::exception& error) {
    WriteErr(kErrorPrefix + std::string("internal error: ") + error.what() + "\n");
  } catch (...) {
    WriteErr(std::string(kErrorPrefix) + "internal error: unknown error\n");
  }
  return ExitInternalError;
}
