// The letters of new files' hidden names, asked for by many threads at once, as a
// batch's workers do: each name has its six letters from the alphabet, the threads
// share one generator without getting the same bytes twice, and every letter comes as
// often as every other.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "platform/files/HiddenNames.h"
#include "platform/files/TargetFile.h"
#include "platform/threads/Thread.h"

namespace {

constexpr int kThreads = 8;
constexpr int kNamesEach = 2000;
const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

TEST(NameLettersTest, ThreadsAtOnceShareOneEvenStreamOfLetters) {
  std::array<std::vector<std::string>, kThreads> names;
  {
    std::vector<JoinableThread> threads;
    for (auto& mine : names)
      threads.emplace_back([&mine] {
        for (int i = 0; i < kNamesEach; ++i) mine.push_back(UniqueLetters());
      });
    for (JoinableThread& thread : threads) thread.Join();
  }

  std::map<std::string, int> seen;
  std::map<char, int> letters;
  for (const auto& mine : names)
    for (const std::string& name : mine) {
      ASSERT_EQ(name.size(), 6u) << name;
      ASSERT_EQ(name.find_first_not_of(kAlphabet), std::string::npos) << name;
      ++seen[name];
      for (const char c : name) ++letters[c];
    }
  // 16,000 names of 62^6: a second pair alike by chance is about one in 400,000 runs,
  // while threads that read the same bytes of the stream make the same names.
  const size_t total = kThreads * kNamesEach;
  EXPECT_GE(seen.size() + 1, total) << "names repeat";
  // 96,000 letters: each expected 1548 times, with a deviation of about 39.
  const int expected = static_cast<int>(total * 6 / kAlphabet.size());
  ASSERT_EQ(letters.size(), kAlphabet.size());
  for (const auto& [letter, count] : letters) {
    EXPECT_GT(count, expected - 300) << letter;
    EXPECT_LT(count, expected + 300) << letter;
  }
}

}  // namespace
