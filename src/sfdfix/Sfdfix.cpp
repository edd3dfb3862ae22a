#include "src/sfdfix/Sfdfix.h"

#include <exception>
#include <optional>
#include <utility>

#include "platform/threads/Thread.h"
#include "src/sfdfix/Batch.h"
#include "src/sfdfix/Check.h"
#include "src/sfdfix/Console.h"
#include "src/sfdfix/Help.h"
#include "src/sfdfix/Interrupts.h"
#include "src/sfdfix/Progress.h"
#include "src/sfdfix/Quoting.h"
#include "src/sfdfix/Repair.h"
#include "src/sfdfix/Status.h"

namespace {

// What is wrong, in one sentence, and where the whole usage is.
int UsageError(const std::string& problem) {
#ifdef _WIN32
  PrintError(problem + "\nTry 'sfdfix /?' for more information.");
#else
  PrintError(problem + "\nTry 'sfdfix --help' for more information.");
#endif
  return ExitUsage;
}

// The repair runs on a thread of its own, joined before the status is known; what
// escapes it is rethrown here, once its new file is removed.
RunEnd Repair(RepairPaths paths, bool strict, const Interrupts& interrupts, Output& output,
              const RerunOptions& rerun) {
  const RepairFiles files{paths, paths};
  RepairOptions options;
  options.strict = strict;
  options.output = &output;
  options.interrupts = &interrupts;
  options.rerun = &rerun;
  ProgressLine progress;
  options.progress = &progress;
  RepairOutcome outcome;
  JoinableThread job([&] { outcome = RepairOnce(files, options); });
  job.Join();
  progress.Clear();
  if (outcome.told == Told::AtTheEnd) PrintError(outcome.message);
  return {outcome.status, outcome.interruptible};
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

// The whole run but for its own output's failure, which RunSfdfix adds.
int RunCommandLine(const std::vector<std::string>& args, Output& output) {
  try {
    std::vector<std::string> paths;
    bool optionsEnded = false;
    bool batch = false;
    bool strict = false;
    bool check = false;
    std::optional<int> jobs;
    std::optional<std::string> jobsText;
    RerunOptions rerun;
    bool update = false;
    bool noClobber = false;
    bool recursive = false;
    // Options are taken in order, wherever they stand before "--"; the first one
    // that ends the run decides.
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
#ifdef _WIN32
      const bool help = arg == "--help" || arg == "-h" || arg == "/?";
#else
      const bool help = arg == "--help" || arg == "-h";
#endif
      if (optionsEnded || ((arg.empty() || arg[0] != '-') && !help)) {
        paths.push_back(arg);
      } else if (arg == "--") {
        optionsEnded = true;
      } else if (help) {
        // -h is a screen, as ripgrep's is; --help (and /?) the whole text.
        output.Write(arg == "-h" ? ShortHelpText() : HelpText());
        return ExitSuccess;
      } else if (arg == "--version") {
        output.Write("sfdfix " SFDFIX_VERSION "\n");
        return ExitSuccess;
      } else if (arg == "--batch") {
        batch = true;
      } else if (arg == "--strict") {
        strict = true;
      } else if (arg == "--check") {
        check = true;
      } else if (arg == "--update") {
        update = true;
      } else if (arg == "--no-clobber") {
        noClobber = true;
      } else if (arg == "--recursive" || arg == "-r") {
        recursive = true;
      } else if (arg == "--dry-run") {
        rerun.dryRun = true;
      } else if (arg == "--jobs" || arg == "-j") {
        if (i + 1 == args.size()) return UsageError("option '--jobs' needs a number");
        jobsText = args[++i];
      } else if (arg.rfind("--jobs=", 0) == 0) {
        jobsText = arg.substr(7);
      } else if (arg.rfind("-j", 0) == 0) {
        jobsText = arg.substr(2);
      } else if (arg == "-") {
        return UsageError("standard input and output are not supported; name a file");
      } else {
        return UsageError("unknown option '" + QuotedName(arg) + "'");
      }
      if (jobsText) {
        jobs = JobCount(*jobsText);
        if (!jobs) {
          return UsageError("option '--jobs' takes a number from 1 to 999999999, not '" +
                            QuotedName(*jobsText) + "'");
        }
        jobsText.reset();
      }
    }
    if (check && batch) return UsageError("options '--check' and '--batch' do not go together");
    if (check && strict) return UsageError("option '--strict' goes with a repair, not '--check'");
    if (jobs && !batch) return UsageError("option '--jobs' goes with '--batch'");
    if (recursive && !batch && !check)
      return UsageError("option '--recursive' goes with '--batch' or '--check'");
    if (update && noClobber)
      return UsageError("options '--update' and '--no-clobber' cannot be used together");
    if (check && (update || noClobber || rerun.dryRun)) {
      return UsageError(std::string("option '") +
                        (update      ? "--update"
                         : noClobber ? "--no-clobber"
                                     : "--dry-run") +
                        "' goes with a repair, not '--check'");
    }
    rerun.existing = update ? Existing::Update : noClobber ? Existing::Keep : Existing::Replace;
    // A check reads its files and writes nothing: no repair, no interrupt to watch.
    if (check) {
      if (paths.empty()) return UsageError("option '--check' needs a FILE or a folder");
      return RunCheck(paths, recursive, output);
    }
    const size_t expected = 3;
    if (paths.size() != expected) {
      return UsageError(std::string(batch ? "expected 3 folders (ORIGINALS DOWNSAMPLED TARGETS)"
                                          : "expected 3 paths (ORIGINAL DOWNSAMPLED TARGET)") +
                        ", got " + std::to_string(paths.size()));
    }

    // From here on an interrupt stops the repairs; the program ends as interrupted
    // only once every thread is joined and every new file removed, and only if the
    // interrupt changed what the run did.
    RunEnd end;
    int interrupted = 0;
    {
      const Interrupts interrupts;
      end = batch ? RunBatch({paths[0], paths[1], paths[2]}, jobs.value_or(1), strict, interrupts,
                             output, rerun, recursive)
                  : Repair({paths[0], paths[1], paths[2]}, strict, interrupts, output, rerun);
      interrupted = interrupts.Which();
    }
    if (interrupted != 0 && end.interruptible) EndInterrupted(interrupted);
    return end.status;
  } catch (const std::exception& error) {
    PrintError(std::string("internal error: ") + error.what());
  } catch (...) {
    PrintError("internal error: unknown error");
  }
  return ExitInternalError;
}

}  // namespace

int RunSfdfix(const std::vector<std::string>& args) {
  Output output;
  const int status = RunCommandLine(args, output);
  return output.Failed() ? ExitOutputFailed : status;
}
