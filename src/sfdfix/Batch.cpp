#include "src/sfdfix/Batch.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "platform/TargetFile.h"
#include "platform/Thread.h"
#include "src/sfdfix/BatchReport.h"
#include "src/sfdfix/Board.h"
#include "src/sfdfix/Console.h"
#include "src/sfdfix/FileSize.h"
#include "src/sfdfix/Folders.h"
#include "src/sfdfix/Interrupts.h"
#include "src/sfdfix/Movies.h"
#include "src/sfdfix/Progress.h"
#include "src/sfdfix/Quoting.h"
#include "src/sfdfix/Repair.h"
#include "src/sfdfix/Status.h"
#include "src/sfdfix/Tree.h"

namespace {

// One movie as the batch plans it before anything is written.
struct PlannedMovie {
  RepairFiles files;                // for a movie with an original
  std::vector<FileId> inputs;       // its two inputs by identity, where known
  std::optional<MovieEnd> decided;  // an end known before it runs: skipped, a clash
  RerunOptions rerun;               // the batch's, for its own target's folder
  int64_t bytes = 0;                // what its target will hold, as its input's size says
};

MovieEnd EndOf(size_t index, const RepairOutcome& outcome) {
  if (outcome.untouched == Foreseen::UpToDate)
    return {index, Verdict::UpToDate, outcome.status, {}, false};
  if (outcome.untouched == Foreseen::Kept)
    return {index, Verdict::Kept, outcome.status, "the target exists", false};
  switch (outcome.end) {
    case JobEnd::Finished:
      return {index, Verdict::Fixed, outcome.status, outcome.note, false};
    case JobEnd::Rejected:
      return {index, Verdict::Rejected, outcome.status, outcome.warning, false};
    case JobEnd::Stopped:
      return {index, Verdict::Failed, outcome.status, {}, true};
    case JobEnd::OpenFailed:
    case JobEnd::CopyFailed:
      break;
  }
  return {index, Verdict::Failed, outcome.status, outcome.error, false};
}

// What a batch's workers share.
struct Plan {
  const std::vector<Movie>& movies;
  std::vector<PlannedMovie> planned;
  // Every file the batch reads, by identity, with the words that name it.
  std::map<FileId, std::string> inputs;
  const Interrupts& interrupts;
  const RerunOptions& rerun;
};

// Repairs one movie, or says why it is not repaired.
MovieEnd RepairMovie(const Plan& plan, size_t index, FolderListings& listings,
                     ProgressLine& progress) {
  const PlannedMovie& movie = plan.planned[index];
  if (movie.decided) return *movie.decided;
  RepairOptions options;
  options.interrupts = &plan.interrupts;
  options.otherInputs = &plan.inputs;
  options.listings = &listings;
  options.rerun = &movie.rerun;
  options.progress = &progress;
  options.movie = index;
  try {
    return EndOf(index, RepairOnce(movie.files, options));
  } catch (const std::exception& error) {
    return {index, Verdict::Failed, ExitInternalError,
            std::string("internal error: ") + error.what(), false};
  }
}

// A worker: movies one after the other, until none is left.
void Work(const Plan& plan, Board& board, FolderListings& listings, ProgressLine& progress) {
  while (const std::optional<size_t> index = board.NextMovie()) {
    if (!plan.planned[*index].decided) board.PostStart(*index);
    MovieEnd end = RepairMovie(plan, *index, listings, progress);
    progress.Ended(*index, plan.planned[*index].bytes);
    board.PostEnd(std::move(end));
  }
  board.Quit();
}

// Every movie's paths, inputs and targets, compared before anything is written: two
// movies that would write one target (by identity where it exists, else by the file
// system's comparison of names) leave it to the first in the names' order.
Plan MakePlan(const BatchFolders& folders, const std::vector<Movie>& movies,
              const CaseFolding& folding, const Interrupts& interrupts, const RerunOptions& rerun,
              const TargetFolders& made) {
  Plan plan{movies, std::vector<PlannedMovie>(movies.size()), {}, interrupts, rerun};
  // A dry run makes no probe file: it asks a name already there.
  const bool ignoresCase =
      rerun.dryRun ? IgnoresCaseUnprobed(folders.targets) : FolderIgnoresCase(folders.targets);
  std::map<std::string, size_t> writers;  // a target's key, and the movie that writes it
  for (size_t i = 0; i < movies.size(); ++i) {
    const Movie& movie = movies[i];
    PlannedMovie& planned = plan.planned[i];
    if (movie.original.empty()) {
      planned.decided = SkippedEnd(i, movie, folders.originals);
      continue;
    }
    planned.rerun = rerun;
    // A movie in a folder of TARGETS that could not be made fails with it.
    for (std::string folder = FolderOf(movie.name); !folder.empty(); folder = FolderOf(folder)) {
      if (const auto problem = made.problems.find(folder); problem != made.problems.end())
        planned.decided = MovieEnd{i, Verdict::Failed, ExitOpenFailed, problem->second, false};
      if (made.missing.count(folder) != 0) planned.rerun.targetFolderMade = true;
    }
    if (planned.decided) continue;
    RepairFiles& files = planned.files;
    if (const std::optional<int64_t> size = FileSizeOf(ListedPath(folders.downsampled, movie.name)))
      planned.bytes = HeaderSize + std::max<int64_t>(0, *size - SkipSize);
    files.shown = {InFolder(folders.originals, movie.original),
                   InFolder(folders.downsampled, movie.name),
                   InFolder(folders.targets, movie.name)};
    files.opened = {ListedPath(folders.originals, movie.original),
                    ListedPath(folders.downsampled, movie.name),
                    ListedPath(folders.targets, movie.name)};
    for (const auto& [opened, words] :
         {std::pair{files.opened.original, "the original " + QuotedName(files.shown.original)},
          std::pair{files.opened.downsampled,
                    "the downsampled movie " + QuotedName(files.shown.downsampled)}}) {
      if (const std::optional<FileId> id = FileIdentityOf(opened)) {
        planned.inputs.push_back(*id);
        plan.inputs.emplace(*id, words);
      }
    }

    std::string key;
    if (const std::optional<FileId> id = FileIdentityOf(files.opened.target))
      key = "file " + std::to_string(id->volume) + ":" + std::to_string(id->index);
    else
      key = "name " + (ignoresCase ? folding.Key(movie.name) : movie.name);
    const auto [writer, first] = writers.emplace(key, i);
    if (!first) {
      planned.decided =
          MovieEnd{i, Verdict::Failed, ExitOpenFailed,
                   "Cannot create file " + QuotedName(files.shown.target) +
                       ": the same target as " + QuotedName(movies[writer->second].name),
                   false};
    }
  }
  return plan;
}

RunEnd RepairAll(const BatchFolders& folders, const std::vector<Movie>& movies,
                 const CaseFolding& folding, size_t jobs, const Interrupts& interrupts,
                 Output& output, const RerunOptions& rerun, const TargetFolders& made) {
  const Plan plan = MakePlan(folders, movies, folding, interrupts, rerun, made);
  // The bytes of every movie that has an original, beside the report's words.
  ProgressLine progress;
  int64_t bytes = 0;
  for (const PlannedMovie& movie : plan.planned) bytes += movie.bytes;
  progress.SetTotal(bytes);
  Report report(movies.size(), output,
                {rerun.existing == Existing::Update, rerun.existing == Existing::Keep}, &progress);
  {
    const size_t workers = std::min(jobs, movies.size());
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
        started.emplace_back(
            [&plan, &board, &listings, &progress] { Work(plan, board, listings, progress); });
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
  if (ids.originals == ids.targets) which = "ORIGINALS \"" + QuotedName(folders.originals) + "\"";
  if (ids.downsampled == ids.targets) {
    if (!which.empty()) which += " and ";
    which += "DOWNSAMPLED \"" + QuotedName(folders.downsampled) + "\"";
  }
  return which;
}

}  // namespace

RunEnd RunBatch(const BatchFolders& folders, int jobs, const Interrupts& interrupts, Output& output,
                const RerunOptions& rerun, bool recursive) {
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
    PrintError("TARGETS \"" + QuotedName(folders.targets) + "\" is the same folder as " + inputs +
               "; nothing was written");
    return {ExitUsage};
  }

  // Every movie would be its own original, and each would fail at its open.
  if (ids.downsampled && ids.downsampled == ids.originals) {
    PrintError("DOWNSAMPLED \"" + QuotedName(folders.downsampled) +
               "\" is the same folder as ORIGINALS \"" + QuotedName(folders.originals) +
               "\"; nothing was written");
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
  return RepairAll(folders, movies, folding, static_cast<size_t>(std::max(jobs, 1)), interrupts,
                   output, options,
                   MakeTargetFolders(folders.targets, SubfoldersOf(movies), rerun.dryRun));
}
