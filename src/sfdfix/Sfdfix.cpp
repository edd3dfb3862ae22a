#include "src/sfdfix/Sfdfix.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <utility>

#include "platform/ErrorBox.h"
#include "platform/Exceptions.h"
#include "src/Unit2.h"

namespace {

constexpr char kUsage[] =
    "Usage: sfdfix ORIGINAL DOWNSAMPLED TARGET\n"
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
    "Options:\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  the target was written and the repair succeeded\n"
    "  1  the original was rejected; the target is left empty\n"
    "  2  a wrong command line\n"
    "  3  a file could not be opened or created\n"
    "  4  a read or write failed while copying; the target is incomplete\n"
    "  5  an unexpected internal error\n";

constexpr char kWarningPrefix[] = "sfdfix: warning: ";
constexpr char kErrorPrefix[] = "sfdfix: ";
constexpr char kSuccessLine[] =
    "Fixing finished succesfully. SFD rearranged and fixed! ;) enjoy it.";

// Set by the error-box handler on the job's thread and read once the job is over.
// The handler is a plain function pointer with no room for context, so this one
// file-local value is all the state it has.
std::atomic<int> errorStatus{ExitSuccess};

void ReportError(const Exception& error, const std::string&) {
  const char* kind = error.ClassName();
  int status = ExitInternalError;
  if (std::strcmp(kind, "EFOpenError") == 0 || std::strcmp(kind, "EFCreateError") == 0) {
    status = ExitOpenFailed;
  } else if (std::strcmp(kind, "EReadError") == 0 || std::strcmp(kind, "EWriteError") == 0) {
    status = ExitCopyFailed;
  }
  errorStatus.store(status);
  WriteErr(kErrorPrefix + error.Message() + "\n");
}

// What the main thread learns of the job once the sink is gone.
struct JobOutcome {
  std::promise<void> ended;
  std::atomic<bool> rejected{false};
  std::atomic<bool> succeeded{false};
};

// The job's caller on a shell: the paths come from the command line, log lines go to
// standard output, the warning to standard error.
class ConsoleSink final : public RepairSink {
 public:
  ConsoleSink(RepairPaths paths, std::shared_ptr<JobOutcome> outcome)
      : paths_(std::move(paths)), outcome_(std::move(outcome)) {}
  // The job drops its sink as its very last act: the signal that it is over.
  ~ConsoleSink() override { outcome_->ended.set_value(); }

  std::string ReadPath(PathField field) override { return paths_.Of(field); }

  void AppendLog(const std::string& line) override {
    if (line == kSuccessLine) outcome_->succeeded.store(true);
    WriteOut(line + "\n");
  }

  void ShowWarning(const std::string& text) override {
    outcome_->rejected.store(true);
    WriteErr(kWarningPrefix + text + "\n");
  }

 private:
  RepairPaths paths_;
  std::shared_ptr<JobOutcome> outcome_;
};

int UsageError(const std::string& problem) {
  WriteErr(kErrorPrefix + problem + "\n" + kUsage + "Try 'sfdfix --help' for more information.\n");
  return ExitUsage;
}

int Repair(RepairPaths paths) {
  SetErrorBoxHandler(ReportError);
  auto outcome = std::make_shared<JobOutcome>();
  std::future<void> ended = outcome->ended.get_future();
  TThread::Create<Extraer>(std::make_shared<ConsoleSink>(std::move(paths), outcome));
  ended.wait();

  if (const int status = errorStatus.load(); status != ExitSuccess) return status;
  if (outcome->rejected.load()) return ExitRejected;
  // A job that ended with neither an error nor its success line did not succeed.
  if (!outcome->succeeded.load()) return ExitInternalError;
  return ExitSuccess;
}

}  // namespace

int RunSfdfix(const std::vector<std::string>& args) {
  try {
    std::vector<std::string> paths;
    bool optionsEnded = false;
    // Options are taken in order, wherever they stand before "--"; the first one
    // that ends the run decides.
    for (const std::string& arg : args) {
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
      } else {
        return UsageError("unknown option '" + arg + "'");
      }
    }
    if (paths.size() != 3) {
      return UsageError("expected 3 paths (ORIGINAL DOWNSAMPLED TARGET), got " +
                        std::to_string(paths.size()));
    }
    return Repair({paths[0], paths[1], paths[2]});
  } catch (const std::exception& error) {
    WriteErr(kErrorPrefix + std::string(error.what()) + "\n");
  } catch (...) {
    WriteErr(std::string(kErrorPrefix) + "unknown error\n");
  }
  return ExitInternalError;
}
