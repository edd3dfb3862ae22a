#include "src/sfdfix/Batch.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "platform/files/FileStream.h"
#include "platform/files/TargetFile.h"
#include "platform/threads/Thread.h"
#include "src/sfdfix/BatchPlan.h"
#include "src/sfdfix/BatchReport.h"
#include "src/sfdfix/Board.h"
#include "src/sfdfix/Console.h"
#include "src/sfdfix/Folders.h"
#include "src/sfdfix/Interrupts.h"
#include "src/sfdfix/Movies.h"
#include "src/sfdfix/Pending.h"
#include "src/sfdfix/Progress.h"
#include "src/sfdfix/Quoting.h"
#include "src/sfdfix/Repair.h"
#include "src/sfdfix/Status.h"
#include "src/sfdfix/Tree.h"

namespace {

// The verdict of a movie's line.
Verdict VerdictOf(const RepairOutcome& outcome) {
  if (outcome.untouched == Foreseen::UpToDate) return Verdict::UpToDate;
  if (outcome.untouched == Foreseen::Kept) return Verdict::Kept;
  switch (outcome.end) {
    case JobEnd::Finished:
      return Verdict::Fixed;
    case JobEnd::Rejected:
      return Verdict::Rejected;
    case JobEnd::Stopped:
    case JobEnd::OpenFailed:
    case JobEnd::CopyFailed:
    case JobEnd::NotConfirmed:
      break;
  }
  return Verdict::Failed;
}

// The movie's end as its repair told it, with the repair's words for its line.
MovieEnd EndOf(size_t index, const RepairOutcome& outcome) {
  return {index, VerdictOf(outcome), outcome.status, outcome.message,
          outcome.end == JobEnd::Stopped ? Ending::Stopped : Ending::Done};
}

MovieEnd Unforeseen(size_t index, const std::string& what) {
  return {index, Verdict::Failed, ExitInternalError, "internal error: " + what, Ending::Done};
}

// Where a worker's movies are told: to the Board, for workers on threads of their own,
// or to the report itself when the main thread is the one worker.
struct MovieEvents {
  std::function<void(size_t)> started;
  std::function<void(size_t)> copied;
  std::function<void(MovieEnd&&)> ended;
  // Whether no movie more may take its target's place: the batch was stopped.
  std::function<bool()> stopped;
};

// A worker: movies one after the other. Each finished copy waits (PendingMovies) while
// the next movies copy; once the worker holds as many as it may, they are put in place
// together, before the copy just finished joins the next group. Its stream buffers are
// made once, for all its movies.
class Worker {
 public:
  Worker(const Plan& plan, FolderListings& listings, ProgressLine& progress, size_t workers,
         MovieEvents events)
      : plan_(plan),
        progress_(progress),
        events_(std::move(events)),
        pending_(PendingMovies::MostInABatch / workers) {
    options_.interrupts = &plan.interrupts;
    options_.otherInputs = &plan.inputs;
    options_.listings = &listings;
    options_.buffers = &buffers_;
    options_.strict = plan.strict;
    options_.progress = &progress;
    // A finished copy that an interrupt, or a report that failed, finds not yet in
    // place is discarded: no movie takes its target's place without its line.
    options_.stopsAtTheReplace = [this] {
      return plan_.interrupts.Requested() || events_.stopped();
    };
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void Run(size_t index) {
    const PlannedMovie& movie = plan_.planned[index];
    // A movie that ends at once ends after those that wait: a worker's movies end in
    // the order it took them.
    if (movie.decided) {
      Finish();
      Ended(MovieEnd(*movie.decided));
      return;
    }
    events_.started(index);
    std::optional<MovieEnd> end;
    std::unique_ptr<StagedRepair> repair;
    RepairOptions options = options_;
    options.rerun = &movie.rerun;
    options.movie = index;
    try {
      repair = std::make_unique<StagedRepair>(movie.files, options);
      if (const std::optional<RepairOutcome>& early = repair->EndedBeforeTheJob())
        end = EndOf(index, *early);
      else if (repair->Job().Copy())
        repair->Job().ReleaseCopy();
      else
        end = EndOf(index, repair->Outcome());
    } catch (const std::exception& error) {
      repair.reset();
      end = Unforeseen(index, error.what());
    }
    if (end) {
      Finish();
      Ended(std::move(*end));
      return;
    }
    events_.copied(index);
    if (pending_.Full()) Finish();
    pending_.Add({index, std::move(repair)});
  }

  // Puts every waiting movie in place and tells their ends.
  void Finish() {
    for (PendingMovies::Ended& ended : pending_.Finish())
      Ended(ended.unforeseen.empty() ? EndOf(ended.index, ended.outcome)
                                     : Unforeseen(ended.index, ended.unforeseen));
  }

 private:
  void Ended(MovieEnd&& end) {
    progress_.Ended(end.index, plan_.planned[end.index].bytes);
    events_.ended(std::move(end));
  }

  const Plan& plan_;
  ProgressLine& progress_;
  const MovieEvents events_;
  StreamBuffers buffers_;
  RepairOptions options_;
  PendingMovies pending_;  // after the buffers, which its streams give back
};

// A worker on a thread of its own: movies until none is left.
void Work(const Plan& plan, Board& board, FolderListings& listings, ProgressLine& progress,
          size_t workers) {
  MovieEvents events{[&board](size_t index) { board.PostStart(index); },
                     [&board](size_t index) { board.PostCopied(index); },
                     [&board](MovieEnd&& end) { board.PostEnd(std::move(end)); },
                     [&board] { return board.Stopped(); }};
  Worker worker(plan, listings, progress, workers, std::move(events));
  while (const std::optional<size_t> index = board.NextMovie()) worker.Run(*index);
  worker.Finish();
  board.Quit();
}

RunEnd RepairAll(const BatchFolders& folders, const std::vector<Movie>& movies,
                 const CaseFolding& folding, size_t jobs, bool strict, const Interrupts& interrupts,
                 Output& output, const RerunOptions& rerun, const TargetFolders& made) {
  const Plan plan = MakePlan(folders, movies, folding, strict, interrupts, rerun, made);
  // The bytes of every movie that has an original, beside the report's words.
  ProgressLine progress;
  int64_t bytes = 0;
  for (const PlannedMovie& movie : plan.planned) bytes += movie.bytes;
  progress.SetTotal(bytes);
  Report report(movies.size(), output,
                {rerun.existing == Existing::Update, rerun.existing == Existing::Keep}, &progress);
  const size_t workers = std::min(jobs, movies.size());
  if (workers == 1) {
    // One worker would only hand each movie to a main thread that waits for it: the
    // main thread runs the movies itself, in the names' order, as the worker would.
    FolderListings listings;
    MovieEvents events{[&report, &movies](size_t index) { report.Starting(index, movies[index]); },
                       [&report](size_t index) { report.Copied(index); },
                       [&report, &movies](MovieEnd&& end) { report.Ended(movies[end.index], end); },
                       [&output] { return output.Failed(); }};
    Worker worker(plan, listings, progress, 1, std::move(events));
    for (size_t i = 0; i < movies.size() && !interrupts.Requested() && !output.Failed(); ++i)
      worker.Run(i);
    worker.Finish();
  } else {
    std::vector<std::vector<FileId>> inputs;
    inputs.reserve(plan.planned.size());
    for (const PlannedMovie& movie : plan.planned) inputs.push_back(movie.inputs);
    Board board(std::move(inputs), workers, [&interrupts] { return interrupts.Requested(); });
    // Each target folder listed once for the batch, not once for each movie.
    FolderListings listings;
    // Every worker is joined before the summary: no thread outlives the batch. One
    // that cannot start leaves its movies to the others.
    std::vector<JoinableThread> started;
    started.reserve(workers);
    while (started.size() < workers) {
      try {
        started.emplace_back([&plan, &board, &listings, &progress, workers] {
          Work(plan, board, listings, progress, workers);
        });
      } catch (const std::system_error&) {
        if (started.empty()) throw;
        for (size_t missing = workers - started.size(); missing > 0; --missing) board.Quit();
        break;
      }
    }
    // Without its report, a batch finishes the movies it is on and starts no other.
    while (const std::optional<Board::Event> event = board.Take(output.Failed())) {
      if (const auto* start = std::get_if<Board::MovieStart>(&*event))
        report.Starting(start->index, movies[start->index]);
      else if (const auto* copied = std::get_if<Board::MovieCopied>(&*event))
        report.Copied(copied->index);
      else if (const auto* end = std::get_if<MovieEnd>(&*event))
        report.Ended(movies[end->index], *end);
    }
  }
  // An interrupt that came once every movie had ended changes nothing.
  if (interrupts.Requested() && !report.AllDone()) return {report.Interrupted(), true};
  return {report.Finish(), false};
}

// The folders of TARGETS that movies with an original go in, below TARGETS itself.
std::set<std::string> SubfoldersOf(const std::vector<Movie>& movies) {
  std::set<std::string> folders;
  for (const Movie& movie : movies)
    if (!movie.original.empty() && !FolderOf(movie.name).empty())
      folders.insert(FolderOf(movie.name));
  return folders;
}

RunEnd FolderError(const std::string& message) {
  PrintError(message);
  return {ExitOpenFailed};
}

// The three folders by identity, each taken once; none for a folder that is missing.
struct FolderIds {
  std::optional<FileId> originals, downsampled, targets;
};

// The inputs that TARGETS is, by identity; empty when it is neither.
std::string InputsThatAreTargets(const BatchFolders& folders, const FolderIds& ids) {
  if (!ids.targets) return {};
  std::string which;
  if (ids.originals == ids.targets) which = "ORIGINALS " + InQuotes(folders.originals);
  if (ids.downsampled == ids.targets) {
    if (!which.empty()) which += " and ";
    which += "DOWNSAMPLED " + InQuotes(folders.downsampled);
  }
  return which;
}

}  // namespace

RunEnd RunBatch(const BatchFolders& folders, int jobs, bool strict, const Interrupts& interrupts,
                Output& output, const RerunOptions& rerun, bool recursive) {
  const FolderListing originals = ListFiles(folders.originals);
  if (!originals.problem.empty()) {
    return FolderError("Cannot read folder " + QuotedName(folders.originals) + ": " +
                       originals.problem);
  }
  const FolderListing downsampled = ListFiles(folders.downsampled);
  if (!downsampled.problem.empty()) {
    return FolderError("Cannot read folder " + QuotedName(folders.downsampled) + ": " +
                       downsampled.problem);
  }

  const FolderIds ids{IdentityOf(folders.originals), IdentityOf(folders.downsampled),
                      IdentityOf(folders.targets)};
  // A target would replace an input of the same name: refused before anything opens.
  if (const std::string inputs = InputsThatAreTargets(folders, ids); !inputs.empty()) {
    PrintError("TARGETS " + InQuotes(folders.targets) + " is the same folder as " + inputs +
               "; nothing was written");
    return {ExitUsage};
  }

  // Every movie would be its own original, and each would fail at its open.
  if (ids.downsampled && ids.downsampled == ids.originals) {
    PrintError("DOWNSAMPLED " + InQuotes(folders.downsampled) +
               " is the same folder as ORIGINALS " + InQuotes(folders.originals) +
               "; nothing was written");
    return {ExitUsage};
  }

  const CaseFolding folding;
  std::vector<Movie> movies;
  if (recursive) {
    // Each tree without the other two folders, should they lie inside it.
    std::vector<FileId> downsampledOut, originalsOut;
    for (const auto& id : {ids.originals, ids.targets})
      if (id) downsampledOut.push_back(*id);
    for (const auto& id : {ids.downsampled, ids.targets})
      if (id) originalsOut.push_back(*id);
    const TreeListing downsampledTree = ListTree(folders.downsampled, downsampledOut);
    if (!downsampledTree.problem.empty()) return FolderError(downsampledTree.problem);
    const TreeListing originalsTree = ListTree(folders.originals, originalsOut);
    if (!originalsTree.problem.empty()) return FolderError(originalsTree.problem);
    movies = MatchTreeMovies(downsampledTree, originalsTree, folding);
  } else {
    movies = MatchMovies(downsampled.files, originals, folding);
  }
  if (movies.empty())
    return FolderError("No movie (.sfd) in folder " + QuotedName(folders.downsampled));

  RerunOptions options = rerun;
  if (!ids.targets && rerun.dryRun) {
    options.targetFolderMade = true;
  } else if (!ids.targets) {
    if (const std::string problem = CreateFolder(folders.targets); !problem.empty())
      return FolderError("Cannot create folder " + QuotedName(folders.targets) + ": " + problem);
  }
  return RepairAll(folders, movies, folding, static_cast<size_t>(std::max(jobs, 1)), strict,
                   interrupts, output, options,
                   MakeTargetFolders(folders.targets, SubfoldersOf(movies), rerun.dryRun));
}
