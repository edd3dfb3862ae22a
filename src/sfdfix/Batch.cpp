#include "src/sfdfix/Batch.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Lock.h"
#include "platform/Thread.h"
#include "src/Unit2.h"
#include "src/sfdfix/Folders.h"
#include "src/sfdfix/Movies.h"
#include "src/sfdfix/Progress.h"
#include "src/sfdfix/Sfdfix.h"

namespace {

constexpr char kErrorPrefix[] = "sfdfix: ";

enum class Verdict { Fixed, Rejected, Failed, Skipped };

// How one movie ended: the status it would have had alone, and its line's words.
struct MovieEnd {
  size_t index = 0;
  Verdict verdict = Verdict::Failed;
  int status = ExitInternalError;
  std::string detail;
};

// Where the workers take their movies and leave what became of them for the main
// thread, in the order it happened.
class Board {
 public:
  // A movie that a worker began, or one that ended.
  struct Event {
    bool started = false;
    MovieEnd end;
  };

  explicit Board(size_t movies) : movies_(movies) { events_.reserve(2 * movies); }

  // From a worker: the next movie nobody has taken, in the names' order.
  std::optional<size_t> NextMovie() {
    std::lock_guard<Mutex> lock(mutex_);
    if (next_ == movies_) return std::nullopt;
    return next_++;
  }

  // From a worker. The room is there already: it cannot fail.
  void Post(Event&& event) noexcept {
    std::lock_guard<Mutex> lock(mutex_);
    events_.push_back(std::move(event));
    posted_.NotifyOne();
  }

  // Waits for the next event that has not been taken yet.
  Event Take() {
    std::unique_lock<Mutex> lock(mutex_);
    posted_.Wait(lock, [this] { return taken_ < events_.size(); });
    return std::move(events_[taken_++]);
  }

 private:
  const size_t movies_;
  Mutex mutex_;
  ConditionVariable posted_;
  std::vector<Event> events_;
  size_t next_ = 0;
  size_t taken_ = 0;
};

// One movie's caller: its three paths, and what its end was. The job's own log lines
// and its warning are not printed; the movie's one line tells how it went.
class BatchSink final : public RepairSink {
 public:
  explicit BatchSink(RepairPaths paths) : paths_(std::move(paths)) {}

  std::string ReadPath(PathField field) override { return paths_.Of(field); }
  void AppendLog(const std::string&) override {}
  void ShowWarning(const std::string& text) override { warning_ = text; }
  void JobEnded(JobEnd, const Exception* error) override {
    if (error != nullptr) error_ = error->Message();
  }

  // The movie's end, once its job has returned `end`.
  MovieEnd EndOf(size_t index, JobEnd end) const {
    switch (end) {
      case JobEnd::Finished:
        return {index, Verdict::Fixed, ExitStatusOf(end), {}};
      case JobEnd::Rejected:
        return {index, Verdict::Rejected, ExitStatusOf(end), warning_};
      case JobEnd::OpenFailed:
      case JobEnd::CopyFailed:
        break;
    }
    return {index, Verdict::Failed, ExitStatusOf(end), error_};
  }

 private:
  RepairPaths paths_;
  std::string warning_;
  std::string error_;
};

std::string LineOf(const Movie& movie, const MovieEnd& end) {
  static constexpr const char* kWords[] = {"fixed", "rejected", "failed", "skipped"};
  std::string line = movie.name + ": " + kWords[static_cast<int>(end.verdict)];
  if (!end.detail.empty()) line += ": " + end.detail;
  return line + "\n";
}

MovieEnd SkippedEnd(size_t index, const Movie& movie) {
  std::string detail = "no original named " + movie.name;
  if (!movie.clash.empty()) {
    detail = "more than one original named " + movie.name + " but for case:";
    for (const std::string& name : movie.clash) detail += " " + name;
  }
  // Skipped counts as an original that could not be opened.
  return {index, Verdict::Skipped, ExitOpenFailed, std::move(detail)};
}

// The lines of a batch on standard output, under the progress line on standard error.
class Report {
 public:
  explicit Report(size_t movies) : movies_(movies), progress_(ProgressShown()) {}

  void Starting(size_t index, const Movie& movie) {
    currentIndex_ = index;
    current_ = "[" + std::to_string(index + 1) + "/" + std::to_string(movies_) + "] " + movie.name;
    if (progress_) ShowProgress(current_);
  }

  void Ended(const Movie& movie, const MovieEnd& end) {
    ++counts_[static_cast<int>(end.verdict)];
    status_ = std::max(status_, end.status);
    if (progress_) ClearProgress();
    WriteOut(LineOf(movie, end));
    // The line shows the movie started last, for as long as it runs.
    if (end.index == currentIndex_) current_.clear();
    if (progress_ && !current_.empty()) ShowProgress(current_);
  }

  int Finish() {
    if (progress_) ClearProgress();
    WriteOut(std::to_string(counts_[0]) + " fixed, " + std::to_string(counts_[1]) + " rejected, " +
             std::to_string(counts_[2]) + " failed, " + std::to_string(counts_[3]) + " skipped\n");
    return status_;
  }

 private:
  size_t movies_;
  bool progress_;
  size_t currentIndex_ = 0;
  std::string current_;
  size_t counts_[4] = {};
  int status_ = ExitSuccess;
};

// Every file the batch will read, by identity. A target that is one of them, through
// a link or a hard link, would be created over that input: the jobs' unshared opens
// stop that only for a job's own inputs, and another job's only while it holds them.
std::set<FileId> InputsOf(const BatchFolders& folders, const std::vector<Movie>& movies) {
  std::set<FileId> inputs;
  for (const Movie& movie : movies) {
    if (movie.original.empty()) continue;
    for (const std::string& path :
         {InFolder(folders.originals, movie.original), InFolder(folders.downsampled, movie.name)}) {
      if (const std::optional<FileId> id = FileIdentityOf(path)) inputs.insert(*id);
    }
  }
  return inputs;
}

// What a batch's workers share: the folders, the movies and every input by identity.
struct Plan {
  const BatchFolders& folders;
  const std::vector<Movie>& movies;
  std::set<FileId> inputs;
};

// Repairs one movie, or says why it is not repaired.
MovieEnd RepairMovie(const Plan& plan, size_t index) {
  const Movie& movie = plan.movies[index];
  if (movie.original.empty()) return SkippedEnd(index, movie);
  RepairPaths paths{InFolder(plan.folders.originals, movie.original),
                    InFolder(plan.folders.downsampled, movie.name),
                    InFolder(plan.folders.targets, movie.name)};
  // Refused as the job refuses a target it cannot create, before it can empty the
  // input.
  if (const std::optional<FileId> target = FileIdentityOf(paths.target);
      target && plan.inputs.count(*target) != 0) {
    return {index, Verdict::Failed, ExitOpenFailed, EFCreateError(paths.target).Message()};
  }
  BatchSink sink(std::move(paths));
  try {
    return sink.EndOf(index, RunRepair(sink));
  } catch (const std::exception& error) {
    return {index, Verdict::Failed, ExitInternalError,
            std::string("internal error: ") + error.what()};
  }
}

// A worker: movies one after the other, until none is left.
void Work(const Plan& plan, Board& board) {
  while (const std::optional<size_t> index = board.NextMovie()) {
    if (!plan.movies[*index].original.empty())
      board.Post({true, {*index, Verdict::Fixed, ExitSuccess, {}}});
    board.Post({false, RepairMovie(plan, *index)});
  }
}

int RepairAll(const BatchFolders& folders, const std::vector<Movie>& movies, size_t jobs) {
  const Plan plan{folders, movies, InputsOf(folders, movies)};
  Board board(movies.size());
  Report report(movies.size());
  {
    // Every worker is joined before the summary: no thread outlives the batch. One
    // that cannot start leaves its movies to the others.
    std::vector<JoinableThread> workers;
    workers.reserve(std::min(jobs, movies.size()));
    while (workers.size() < std::min(jobs, movies.size())) {
      try {
        workers.emplace_back([&plan, &board] { Work(plan, board); });
      } catch (const std::system_error&) {
        if (workers.empty()) throw;
        break;
      }
    }
    for (size_t ended = 0; ended < movies.size();) {
      const Board::Event event = board.Take();
      const Movie& movie = movies[event.end.index];
      if (event.started) {
        report.Starting(event.end.index, movie);
      } else {
        report.Ended(movie, event.end);
        ++ended;
      }
    }
  }
  return report.Finish();
}

int FolderError(const std::string& message) {
  WriteErr(kErrorPrefix + message + "\n");
  return ExitOpenFailed;
}

// The inputs that TARGETS is, by identity; empty when it is neither.
std::string InputsThatAreTargets(const BatchFolders& folders) {
  const std::optional<FileId> targets = IdentityOf(folders.targets);
  if (!targets) return {};
  std::string which;
  if (IdentityOf(folders.originals) == targets) which = "ORIGINALS \"" + folders.originals + "\"";
  if (IdentityOf(folders.downsampled) == targets) {
    if (!which.empty()) which += " and ";
    which += "DOWNSAMPLED \"" + folders.downsampled + "\"";
  }
  return which;
}

}  // namespace

int RunBatch(const BatchFolders& folders, int jobs) {
  const FolderListing originals = ListFiles(folders.originals);
  if (!originals.problem.empty())
    return FolderError("Cannot read folder " + folders.originals + ": " + originals.problem);
  const FolderListing downsampled = ListFiles(folders.downsampled);
  if (!downsampled.problem.empty())
    return FolderError("Cannot read folder " + folders.downsampled + ": " + downsampled.problem);

  // A target would replace an input of the same name: refused before anything opens.
  if (const std::string inputs = InputsThatAreTargets(folders); !inputs.empty()) {
    WriteErr(std::string(kErrorPrefix) + "TARGETS \"" + folders.targets +
             "\" is the same folder as " + inputs + "; nothing was written\n");
    return ExitUsage;
  }

  const CaseFolding folding;
  const std::vector<Movie> movies = MatchMovies(downsampled.files, originals.files, folding);
  if (movies.empty()) return FolderError("No movie (.sfd) in folder " + folders.downsampled);

  if (!IdentityOf(folders.targets)) {
    if (const std::string problem = CreateFolder(folders.targets); !problem.empty())
      return FolderError("Cannot create folder " + folders.targets + ": " + problem);
  }
  return RepairAll(folders, movies, static_cast<size_t>(std::max(jobs, 1)));
}
