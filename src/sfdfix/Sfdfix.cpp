#include "src/sfdfix/Sfdfix.h"

#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <utility>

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

// The job's caller on a shell: the paths come from the command line, log lines go to
// standard output, the warning and the error to standard error.
class ConsoleSink final : public RepairSink {
 public:
  ConsoleSink(RepairPaths paths, std::promise<int> status)
      : paths_(std::move(paths)), status_(std::move(status)) {}
  // The job drops its sink as its very last act: the signal that it is over. A job
  // that ended without saying how did not succeed.
  ~ConsoleSink() override { status_.set_value(end_ ? ExitStatusOf(*end_) : ExitInternalError); }

  std::string ReadPath(PathField field) override { return paths_.Of(field); }
  void AppendLog(const std::string& line) override { WriteOut(line + "\n"); }
  void ShowWarning(const std::string& text) override { WriteErr(kWarningPrefix + text + "\n"); }
  void JobEnded(JobEnd end, const Exception* error) override {
    end_ = end;
    if (error != nullptr) WriteErr(kErrorPrefix + error->Message() + "\n");
  }

 private:
  RepairPaths paths_;
  std::promise<int> status_;
  std::optional<JobEnd> end_;
};

int UsageError(const std::string& problem) {
  WriteErr(kErrorPrefix + problem + "\n" + kUsage + "Try 'sfdfix --help' for more information.\n");
  return ExitUsage;
}

int Repair(RepairPaths paths) {
  std::promise<int> status;
  std::future<int> ended = status.get_future();
  TThread::Create<Extraer>(std::make_shared<ConsoleSink>(std::move(paths), std::move(status)));
  return ended.get();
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
