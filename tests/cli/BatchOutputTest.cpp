// What a batch shows: its progress line on a terminal, its own output when the write
// of it fails or nobody reads it, and names quoted as ls quotes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cli/BatchFixture.h"
#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "cli/HostFiles.h"
#include "core/TestFiles.h"

namespace {

#ifndef _WIN32
// On a terminal, standard error shows where the batch is, rewritten in place, and is
// empty again at the end; through a pipe it shows nothing (every case above). A movie
// is done once it is on the disk: at one job, these three are put in place together,
// once the last is copied.
TEST_F(BatchTest, ProgressLineOnATerminalOnly) {
  ThreeMovies();
  ChildOptions options;
  options.stderrTerminal = true;
  const ChildResult result = Run(kBatch, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, Replace(Lines(kThreeFixed), Placeholders()));
  size_t at = 0;
  for (const char* shown :
       {"0 of 3 done; copying Intro.sfd", "0 of 3 done; copying Película 02.sfd",
        "0 of 3 done; copying Фильм 🎬.sfd", "3 of 3 done"}) {
    at = result.err.find(shown, at);
    EXPECT_NE(at, std::string::npos) << shown << " not shown in order: " << result.err;
  }
  EXPECT_EQ(result.err.find('\n'), std::string::npos) << "the line ran onto another";
  const std::string cleared = "\r\033[K";
  ASSERT_GE(result.err.size(), cleared.size());
  EXPECT_EQ(result.err.substr(result.err.size() - cleared.size()), cleared);
}

// With jobs side by side, the progress line counts a movie as done only once it has
// ended, and names the ones that copy: "2 of 6 done; copying Movie 03.sfd, Movie
// 04.sfd". A movie leaves the list when its copy is finished, and ends later, once it
// is in place and on the disk.
TEST_F(BatchTest, ProgressLineNeverCountsMoreDoneThanAre) {
  for (int i = 1; i <= 6; ++i)
    AddMovie("Movie 0" + std::to_string(i) + ".sfd", static_cast<size_t>(100000 * i));
  ChildOptions options;
  options.stderrTerminal = true;
  const ChildResult result = Run({"--batch", "--jobs", "2", "{O}", "{D}", "{T}"}, options);
  EXPECT_EQ(result.status, 0) << result.err;

  const std::string start = "\r\033[?7l";
  std::vector<std::string> running;
  std::set<std::string> ended;  // copied, at least
  size_t shown = 0;
  size_t last = 0;
  for (size_t at = result.err.find(start); at != std::string::npos;
       at = result.err.find(start, at + 1)) {
    const size_t from = at + start.size();
    const std::string line = result.err.substr(from, result.err.find("\033[K", from) - from);
    // The words before the bytes of all the movies ("; 1.2 MiB of 2.0 MiB, 60%, ...").
    const std::string text = line.substr(0, line.rfind("; "));
    const size_t of = text.find(" of 6 done");
    ASSERT_NE(of, std::string::npos) << text;
    const size_t done = std::stoul(text.substr(0, of));
    std::vector<std::string> names;
    const std::string copying = "; copying ";
    if (const size_t list = text.find(copying); list != std::string::npos) {
      for (size_t name = list + copying.size(), comma;; name = comma + 2) {
        comma = text.find(", ", name);
        names.push_back(text.substr(name, comma - name));
        if (comma == std::string::npos) break;
      }
    }
    for (const std::string& name : running) {
      if (std::find(names.begin(), names.end(), name) == names.end()) ended.insert(name);
    }
    EXPECT_LE(done, ended.size()) << text;
    EXPECT_GE(done, last) << text;
    last = done;
    EXPECT_LE(names.size(), 2u) << text;
    for (const std::string& name : names) EXPECT_EQ(ended.count(name), 0u) << text;
    if (shown++ == 0) {
      EXPECT_EQ(done, 0u) << text;
    }
    running = names;
  }
  EXPECT_GE(shown, 6u) << result.err;
  EXPECT_EQ(last, 6u) << result.err;
}
#endif

// sfdfix's own output, to a full disk or to a pipe that nobody reads any more. A
// failed write ends with status 6 and one line on standard error; each target is
// complete or as it was, and a batch starts no movie after the line it could not
// write. A reader gone is no failure: the run ends as the movies do.
enum class Reader { FullDisk, Gone };
std::ostream& operator<<(std::ostream& os, Reader reader) {
  return os << (reader == Reader::FullDisk ? "a full disk" : "a reader gone");
}

struct OutputCase {
  const char* name;
  std::vector<std::string> args;          // with placeholders
  int status;                             // the movies' status: what a reader gone gives
  std::set<std::string> fullDiskTargets;  // what TARGETS holds after the full disk,
  std::set<std::string> goneTargets;      // and after the reader gone
  friend std::ostream& operator<<(std::ostream& os, const OutputCase& c) { return os << c.name; }
};

class OwnOutputTest : public BatchTest,
                      public ::testing::WithParamInterface<std::tuple<OutputCase, Reader>> {};

TEST_P(OwnOutputTest, FailsWithSixOnlyWhereTheWriteFailed) {
  const auto& [c, reader] = GetParam();
  ThreeMovies();
  fs::create_directory(targets);
  ChildOptions options;
  if (reader == Reader::FullDisk)
    options.stdoutFile = kFullDevice;
  else
    options.stdoutReaderGone = true;

  const ChildResult result = Run(c.args, options);

  if (reader == Reader::FullDisk) {
    EXPECT_EQ(result.status, 6);
    EXPECT_EQ(result.err,
              "sfdfix: write error: " + PALVORIN_REASON(ENOSPC, ERROR_DISK_FULL) + "\n");
    EXPECT_EQ(NamesIn(targets), c.fullDiskTargets);
  } else {
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(NamesIn(targets), c.goneTargets);
  }
  for (const std::string& name : NamesIn(targets))
    EXPECT_TRUE(ReadBytes(In(targets, name)) == model.at(name)) << name << " is not whole";
}

const OutputCase kOutputCases[] = {
    {"Version", {"--version"}, 0, {}, {}},
    {"Help", {"--help"}, 0, {}, {}},
    // The repair goes on to its end: its target is whole.
    {"Repair",
     {"{O}{/}Intro.sfd", "{D}{/}Intro.sfd", "{T}{/}Intro.sfd"},
     0,
     {"Intro.sfd"},
     {"Intro.sfd"}},
    // The first movie's line fails: the batch starts no other. At one job these three
    // were copied and put in place together, before the first line.
    {"Batch",
     kBatch,
     0,
     {"Intro.sfd", "Película 02.sfd", "Фильм 🎬.sfd"},
     {"Intro.sfd", "Película 02.sfd", "Фильм 🎬.sfd"}},
};

INSTANTIATE_TEST_SUITE_P(Batch, OwnOutputTest,
                         ::testing::Combine(::testing::ValuesIn(kOutputCases),
                                            ::testing::Values(Reader::FullDisk, Reader::Gone)),
                         [](const auto& testInfo) {
                           return std::string(std::get<0>(testInfo.param).name) +
                                  (std::get<1>(testInfo.param) == Reader::FullDisk
                                       ? "OnAFullDisk"
                                       : "ReadByNobody");
                         });

#ifndef _WIN32
// The UTF-8 form of a code point, surrogates and all.
std::string Utf8Of(char32_t point) {
  std::string bytes;
  if (point < 0x80) {
    bytes += static_cast<char>(point);
  } else if (point < 0x800) {
    bytes += static_cast<char>(0xC0 | (point >> 6));
    bytes += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    bytes += static_cast<char>(0xE0 | (point >> 12));
    bytes += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | (point >> 18));
    bytes += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (point & 0x3F));
  }
  return bytes;
}

// The quoting at its edges, against ls itself on the same files: the code points on
// both sides of each range that the quoting treats apart (the C0 controls, ASCII, DEL
// and the C1 controls, the line and paragraph separators, the noncharacters of the
// first plane and of the last planes), the edges of UTF-8's lengths, and bytes that
// are no UTF-8 (an overlong form, a surrogate, a point past U+10FFFF, a sequence cut
// off). Wherever ls escapes a byte, sfdfix's line shows the name as ls does, byte for
// byte. Where ls only puts a name in quotes for a character that a shell treats
// specially (a space, a quote), sfdfix shows the name as it is, as the texts say; so
// each character is tried again beside a line end, where both quote the whole name.
TEST_F(BatchTest, QuotingAgreesWithLsAtItsEdges) {
  std::vector<std::string> pieces;
  for (const char32_t point :
       {0x01,    0x1F,    0x20,     0x27,     0x7E,     0x7F,    0x80,    0x9F,    0xA0,
        0x7FF,   0x800,   0x2027,   0x2028,   0x2029,   0x202A,  0xFDCF,  0xFDD0,  0xFDEF,
        0xFDF0,  0xFFFD,  0xFFFE,   0xFFFF,   0x10000,  0x1FFFE, 0x1FFFF, 0xF0000, 0xFFFFD,
        0xFFFFE, 0xFFFFF, 0x100000, 0x10FFFD, 0x10FFFE, 0x10FFFF})
    pieces.push_back(Utf8Of(point));
  for (const char* bytes :
       {"\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
        "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5", "\xFF", "\xE2\x80"})
    pieces.push_back(bytes);
  std::vector<std::string> names;
  for (const std::string& piece : pieces) {
    names.push_back("a" + piece + "b.sfd");
    names.push_back("a" + piece + "b\n.sfd");
  }
  fs::create_directory(targets);
  for (const std::string& name : names) WriteBytes(In(downsampled, name), Pattern(100, 1));

  // ls in the order given (-U), one name a line: every name with a line end in it is
  // quoted, so a line is always one name.
  std::vector<std::string> lsArgs = {"LC_ALL=C.UTF-8", "ls", "-1dU", "--quoting-style=shell-escape",
                                     "--"};
  lsArgs.insert(lsArgs.end(), names.begin(), names.end());
  ChildOptions inDownsampled;
  inDownsampled.workingDir = Utf8(downsampled);
  const ChildResult ls = RunChild("/usr/bin/env", lsArgs, inDownsampled);
  ASSERT_EQ(ls.status, 0) << ls.err;
  std::map<std::string, std::string> shown;  // each name as sfdfix must show it
  size_t at = 0;
  for (const std::string& name : names) {
    const size_t end = ls.out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << ls.out;
    const std::string lsForm = ls.out.substr(at, end - at);
    at = end + 1;
    shown[name] = lsForm.find("$'") == std::string::npos ? name : lsForm;
  }
  ASSERT_EQ(at, ls.out.size()) << ls.out;

  const ChildResult result = Run(kBatch);
  EXPECT_EQ(result.status, 3);
  std::vector<std::string> expected;
  for (const auto& [name, form] : shown)  // in the names' byte order, as the batch's
    expected.push_back(form + ": skipped: no original named " + form);
  expected.push_back("0 fixed, 0 rejected, 0 failed, " + std::to_string(names.size()) + " skipped");
  EXPECT_EQ(result.out, Lines(expected));
}
#endif

}  // namespace
