#include "src/sfdfix/Batch.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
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

// Where the jobs leave their movies' ends for the main thread, in the order they end.
class EndBoard {
 public:
  explicit EndBoard(size_t movies) { ends_.reserve(movies); }

  // From a job's thread. The room is there already: it cannot fail.
  void Post(MovieEnd&& end) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    ends_.push_back(std::move(end));
    posted_.notify_one();
  }

  // Waits for the next end that has not been taken yet.
  MovieEnd Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    posted_.wait(lock, [this] { return taken_ < ends_.size(); });
    return std::move(ends_[taken_++]);
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::vector<MovieEnd> ends_;
  size_t taken_ = 0;
};

// One movie's caller: its three paths, and its end for the board. The job's own log
// lines and its warning are not printed; the movie's one line tells how it went.
class BatchSink final : public RepairSink {
 public:
  BatchSink(size_t index, RepairPaths paths, std::shared_ptr<EndBoard> board)
      : paths_(std::move(paths)), board_(std::move(board)) {
    // Until the job says how it ended, it did not succeed.
    end_.index = index;
    end_.detail = "internal error";
  }
  // Releasing the sink is the job's last act: its files are closed by then.
  ~BatchSink() override { board_->Post(std::move(end_)); }

  std::string ReadPath(PathField field) override { return paths_.Of(field); }
  void AppendLog(const std::string&) override {}
  void ShowWarning(const std::string& text) override { warning_ = text; }
  void JobEnded(JobEnd end, const Exception* error) override {
    end_.status = ExitStatusOf(end);
    if (end == JobEnd::Finished) {
      end_.verdict = Verdict::Fixed;
      end_.detail.clear();
    } else if (end == JobEnd::Rejected) {
      end_.verdict = Verdict::Rejected;
      end_.detail = warning_;
    } else {
      end_.verdict = Verdict::Failed;
      end_.detail = error != nullptr ? error->Message() : "internal error";
    }
  }

 private:
  RepairPaths paths_;
  std::shared_ptr<EndBoard> board_;
  std::string warning_;
  MovieEnd end_;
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

int RepairAll(const BatchFolders& folders, const std::vector<Movie>& movies, size_t jobs) {
  const std::set<FileId> inputs = InputsOf(folders, movies);
  auto board = std::make_shared<EndBoard>(movies.size());
  Report report(movies.size());
  size_t running = 0;
  const auto takeOne = [&] {
    const MovieEnd end = board->Take();
    --running;
    report.Ended(movies[end.index], end);
  };

  for (size_t i = 0; i < movies.size(); ++i) {
    const Movie& movie = movies[i];
    // A skipped movie, too, waits for its turn: with one job at a time the lines
    // come in the names' order, the same in every run.
    while (running >= jobs) takeOne();
    if (movie.original.empty()) {
      report.Ended(movie, SkippedEnd(i, movie));
      continue;
    }
    RepairPaths paths{InFolder(folders.originals, movie.original),
                      InFolder(folders.downsampled, movie.name),
                      InFolder(folders.targets, movie.name)};
    // Refused as the job refuses a target it cannot create, before it can empty
    // the input.
    if (const std::optional<FileId> target = FileIdentityOf(paths.target);
        target && inputs.count(*target) != 0) {
      report.Ended(movie,
                   {i, Verdict::Failed, ExitOpenFailed, EFCreateError(paths.target).Message()});
      continue;
    }
    report.Starting(i, movie);
    auto sink = std::make_shared<BatchSink>(i, std::move(paths), board);
    ++running;
    try {
      TThread::Create<Extraer>(std::move(sink));
    } catch (const std::exception&) {
      // A job that could not start has dropped its sink, or drops it with `sink`
      // here: either way its end is on the board as an internal error.
    }
  }
  while (running > 0) takeOne();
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
