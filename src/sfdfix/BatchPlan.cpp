/*
 * Settles, before a movie is repaired, where it is read and written and whether its end is already
 * known. One pass over the list fills one PlannedMovie for each entry: skipped for want of an
 * original, failed with its folder, or given its paths, expected size and input identities. A map
 * from target key to first writer lives through the whole pass, so the order of the list decides
 * who keeps a shared target.
 */
#include "src/sfdfix/BatchPlan.h"

#include <algorithm>
#include <utility>

#include "src/Unit2.h"
#include "src/sfdfix/FileSize.h"
#include "src/sfdfix/Quoting.h"
#include "src/sfdfix/Status.h"

Plan MakePlan(const BatchFolders& folders, const std::vector<Movie>& movies,
              const CaseFolding& folding, bool strict, const Interrupts& interrupts,
              const RerunOptions& rerun, const TargetFolders& made) {
  Plan plan{movies, std::vector<PlannedMovie>(movies.size()), {}, interrupts, rerun, strict};
  // A dry run makes no probe file: it asks a name already there.
  const bool ignoresCase =
      rerun.dryRun ? IgnoresCaseUnprobed(folders.targets) : FolderIgnoresCase(folders.targets);
  std::map<std::string, size_t> writers;  // a target's key, and the movie that writes it
  for (size_t i = 0; i < movies.size(); ++i) {
    const Movie& movie = movies[i];
    PlannedMovie& planned = plan.planned[i];
    if (movie.original.empty()) {
      // Leaving here means no key is made: a skipped movie never claims a target that a later one
      // could write.
      planned.decided = SkippedEnd(i, movie, folders.originals);
      continue;
    }
    planned.rerun = rerun;
    // A movie in a folder of TARGETS that could not be made fails with it.
    for (std::string folder = FolderOf(movie.name); !folder.empty(); folder = FolderOf(folder)) {
      // The climb goes from the innermost folder outwards, a/b before a, and a later hit
      // overwrites an earlier one, so the outermost folder's problem is the one reported.
      if (const auto problem = made.problems.find(folder); problem != made.problems.end())
        planned.decided =
            MovieEnd{i, Verdict::Failed, ExitOpenFailed, problem->second, Ending::Done};
      if (made.missing.count(folder) != 0) planned.rerun.targetFolderMade = true;
    }
    if (planned.decided) continue;
    RepairFiles& files = planned.files;
    // An input 5000 bytes longer than SkipSize gives HeaderSize + 5000; one shorter than SkipSize
    // gives HeaderSize alone. With no known size, bytes stays 0.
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
        // emplace keeps the words of the first movie that reads a file; a later reader still
        // records the identity in its own inputs.
        plan.inputs.emplace(*id, words);
      }
    }

    // The prefixes keep the two kinds of key apart, so a movie's name can never equal an identity.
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
                   Ending::Done};
    }
  }
  return plan;
}
