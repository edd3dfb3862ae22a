// The batch's scheduler alone, with workers of the test's own that post each movie's
// start and end as the batch's do: movies that share an input never run at once, a
// start frees nothing, every movie ends, and an interrupt wakes every worker that waits
// for a busy input, so the batch ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <variant>
#include <vector>

#include "platform/threads/Thread.h"
#include "src/sfdfix/Board.h"

namespace {

// Runs `scene` on a thread of its own and fails the whole test program if it has not
// ended within the bound: a waiter that is never woken would hang it for ever.
template <class Scene>
void WithinABound(Scene scene) {
  std::atomic<bool> done{false};
  JoinableThread run([&] {
    scene();
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!done) {
    std::fprintf(stderr, "the batch's scheduler hangs: a waiter was never woken\n");
    std::_Exit(1);
  }
  run.Join();
}

MovieEnd Ended(size_t index) {
  MovieEnd end;
  end.index = index;
  end.verdict = Verdict::Fixed;
  return end;
}

// The movie an event is about, and whether it is a start.
size_t MovieOf(const Board::Event& event) {
  return std::visit([](const auto& e) { return e.index; }, event);
}
bool IsStart(const Board::Event& event) {
  return std::holds_alternative<Board::MovieStart>(event);
}

TEST(BoardTest, MoviesThatShareAnInputNeverRunAtOnceAndAllEnd) {
  constexpr size_t kMovies = 24;
  constexpr size_t kWorkers = 4;
  // Three originals shared by eight movies each, and a downsampled movie of its own.
  std::vector<std::vector<FileId>> inputs;
  for (size_t i = 0; i < kMovies; ++i) inputs.push_back({{1, i % 3}, {2, i}});
  const std::vector<std::vector<FileId>> reads = inputs;
  WithinABound([&] {
    Board board(inputs, kWorkers, [] { return false; });
    std::mutex mutex;
    std::multiset<FileId> running;
    std::atomic<int> clashes{0};
    std::vector<JoinableThread> workers;
    for (size_t w = 0; w < kWorkers; ++w)
      workers.emplace_back([&] {
        while (const std::optional<size_t> movie = board.NextMovie()) {
          board.PostStart(*movie);
          {
            std::lock_guard<std::mutex> lock(mutex);
            for (const FileId& input : reads[*movie]) {
              if (running.count(input) != 0) ++clashes;
              running.insert(input);
            }
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          {
            std::lock_guard<std::mutex> lock(mutex);
            for (const FileId& input : reads[*movie]) running.erase(running.find(input));
          }
          board.PostEnd(Ended(*movie));
        }
        board.Quit();
      });
    std::set<size_t> started, ended;
    while (const std::optional<Board::Event> event = board.Take(false)) {
      const size_t movie = MovieOf(*event);
      if (IsStart(*event)) {
        EXPECT_TRUE(started.insert(movie).second) << "movie " << movie << " started twice";
      } else {
        EXPECT_EQ(started.count(movie), 1u) << "movie " << movie << " ended unstarted";
        EXPECT_TRUE(ended.insert(movie).second) << "movie " << movie << " ended twice";
      }
    }
    for (JoinableThread& worker : workers) worker.Join();
    EXPECT_EQ(started.size(), kMovies);
    EXPECT_EQ(ended.size(), kMovies);
    EXPECT_EQ(clashes, 0) << "two movies that read one file ran at once";
  });
}

TEST(BoardTest, AnInterruptWakesEveryWaitingWorker) {
  constexpr size_t kWorkers = 4;
  // Every movie reads one original: while the first runs, the others' workers wait.
  const std::vector<std::vector<FileId>> inputs(6, std::vector<FileId>{{1, 1}});
  WithinABound([&] {
    std::atomic<bool> interrupted{false};
    Board board(inputs, kWorkers, [&] { return interrupted.load(); });
    std::atomic<bool> release{false};
    std::atomic<int> started{0};
    std::vector<JoinableThread> workers;
    for (size_t w = 0; w < kWorkers; ++w)
      workers.emplace_back([&] {
        while (const std::optional<size_t> movie = board.NextMovie()) {
          ++started;
          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          board.PostEnd(Ended(*movie));
        }
        board.Quit();
      });
    while (started == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The other workers are asleep in NextMovie by now, or find the interrupt there.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    interrupted = true;
    release = true;
    int events = 0;
    while (board.Take(false)) ++events;
    for (JoinableThread& worker : workers) worker.Join();
    EXPECT_EQ(started, 1) << "no movie starts after an interrupt";
    EXPECT_EQ(events, 1);
  });
}

// A start is no end: a movie that has started holds its inputs until its end is
// posted, so the movie that shares one waits for that end, however long the main thread
// has had the start.
TEST(BoardTest, AStartHoldsTheInputsUntilTheEnd) {
  // Two movies of one original, and two workers.
  const std::vector<std::vector<FileId>> inputs(2, std::vector<FileId>{{1, 1}});
  WithinABound([&] {
    Board board(inputs, 2, [] { return false; });
    // The first worker, here: it takes the first movie and posts its start, which the
    // main thread takes below.
    ASSERT_EQ(board.NextMovie(), std::optional<size_t>(0));
    board.PostStart(0);
    std::atomic<bool> secondTaken{false};
    std::atomic<bool> takenBeforeTheEnd{false};
    JoinableThread second([&] {
      while (const std::optional<size_t> movie = board.NextMovie()) {
        secondTaken = true;
        board.PostStart(*movie);
        board.PostEnd(Ended(*movie));
      }
      board.Quit();
    });
    // The rest of the first worker: the end, well after the start was handled.
    JoinableThread firstsEnd([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      takenBeforeTheEnd = secondTaken.load();
      board.PostEnd(Ended(0));
      board.Quit();
    });
    std::vector<std::pair<size_t, bool>> events;  // each event's movie, and whether a start
    while (const std::optional<Board::Event> event = board.Take(false))
      events.emplace_back(MovieOf(*event), IsStart(*event));
    second.Join();
    firstsEnd.Join();
    EXPECT_FALSE(takenBeforeTheEnd) << "a start freed its movie's inputs";
    const std::vector<std::pair<size_t, bool>> expected = {
        {0, true}, {0, false}, {1, true}, {1, false}};
    EXPECT_EQ(events, expected);
  });
}

}  // namespace
