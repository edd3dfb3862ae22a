#include "src/sfdfix/Sfdfix.h"

#include <exception>
#include <optional>
#include <utility>

#include "platform/Thread.h"
#include "src/sfdfix/Batch.h"
#include "src/sfdfix/Console.h"
#include "src/sfdfix/Interrupts.h"
#include "src/sfdfix/Quoting.h"
#include "src/sfdfix/Repair.h"
#include "src/sfdfix/Status.h"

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
    "TARGET is replaced only by a finished repair: the repair is written to a new\n"
    "file in TARGET's folder (unnamed where the system allows it, else hidden as\n"
    "\".TARGET.sfdfix-XXXXXX\"), which then takes TARGET's place in one step. Every\n"
    "other end (a rejected original, an error, an interrupt) leaves TARGET exactly as\n"
    "it was and removes the new file. So TARGET's folder must be writable, with room\n"
    "for the new file beside the old TARGET until the replace. The replace gives\n"
    "TARGET a new file: a hard link to the old TARGET keeps the old bytes. On Linux\n"
    "the replaced TARGET keeps its owner and group (where allowed), its mode and its\n"
    "extended attributes (ACLs); on Windows the old file's ACL and alternate data\n"
    "streams are not carried over. A symbolic link to a file stays a link, and that\n"
    "file is replaced; a link that loops or leads to nothing is refused. A device\n"
    "such as /dev/null is written in place; on Windows only the null device is, by\n"
    "its own name NUL, and any other name that the system reads as a device\n"
    "(nul.sfd, prn.sfd, COM1) is refused.\n"
    "\n"
    "The paths are used exactly as given, relative ones from the current folder.\n"
    "Every argument that starts with \"-\" is an option, up to a \"--\": all arguments\n"
    "after \"--\" are paths. Name a file that starts with \"-\" after \"--\", or as\n"
    "./-name. A lone \"-\" is refused: standard input and output are not supported.\n"
    "\n"
    "With --batch, every movie of a folder: each file in DOWNSAMPLED whose name ends\n"
    "in \".sfd\" (any case) is repaired with its namesake in ORIGINALS to the file of\n"
    "the same name in TARGETS. The namesake is the file of exactly that name, else\n"
    "the one whose name equals it ignoring case. Subfolders are not entered. TARGETS\n"
    "is made if it is missing (its parent must exist). ORIGINALS, DOWNSAMPLED and\n"
    "TARGETS must be three different folders, whatever paths name them. A line for\n"
    "each movie as it ends, then a total:\n"
    "\n"
    "  $ sfdfix --batch originals downsampled fixed\n"
    "  ending.sfd: skipped: no original named ending.sfd\n"
    "  intro.sfd: fixed\n"
    "  logo.sfd: rejected: The SFD file its not correct.\n"
    "  1 fixed, 1 rejected, 0 failed, 1 skipped\n"
    "\n"
    "Options:\n"
    "  --batch      repair every movie of the folder DOWNSAMPLED, as above\n"
    "  -j, --jobs N with --batch: up to N repairs at a time (default 1); also -jN\n"
    "               and --jobs=N\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  the target was written and the repair succeeded\n"
    "  1  the original was rejected; the target is left as it was\n"
    "  2  a wrong command line, or the same folder named twice with --batch\n"
    "  3  a file could not be opened or created, or TARGET could not be replaced;\n"
    "     with --batch also a folder that is missing or cannot be read, no movie at\n"
    "     all, or a movie without original\n"
    "  4  a read or write failed while copying; the target is left as it was\n"
    "  5  an unexpected internal error\n"
    "With --batch: 0 when every movie was fixed, else the highest status that any\n"
    "movie would have had alone. Interrupted (Ctrl+C), sfdfix stops every repair,\n"
    "leaves their targets as they were, says how many movies were done, and ends\n"
    "as interrupted programs do.\n";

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
RunEnd Repair(RepairPaths paths, const Interrupts& interrupts, Output& output) {
  const RepairFiles files{paths, paths};
  RepairOptions options;
  options.output = &output;
  options.interrupts = &interrupts;
  RepairOutcome outcome;
  JoinableThread job([&] { outcome = RepairOnce(files, options); });
  job.Join();
  if (outcome.stopped) {
    PrintError("interrupted; " + QuotedName(paths.target) + " was left as it was");
    return {ExitCopyFailed, true};
  }
  if (!outcome.error.empty()) PrintError(outcome.error);
  // A target that has been replaced is the run's outcome, whenever an interrupt came.
  return {outcome.status, outcome.end != JobEnd::Finished};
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
    std::optional<int> jobs;
    std::optional<std::string> jobsText;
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
        output.Write(std::string(kUsage) + kHelpBody);
        return ExitSuccess;
      } else if (arg == "--version") {
        output.Write("sfdfix " SFDFIX_VERSION "\n");
        return ExitSuccess;
      } else if (arg == "--batch") {
        batch = true;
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
    if (jobs && !batch) return UsageError("option '--jobs' goes with '--batch'");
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
      end = batch ? RunBatch({paths[0], paths[1], paths[2]}, jobs.value_or(1), interrupts, output)
                  : Repair({paths[0], paths[1], paths[2]}, interrupts, output);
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
