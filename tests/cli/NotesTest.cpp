// sfdfix's notes on a repair that will not play, --strict, which refuses such a movie,
// and --check, which tells whether repaired movies are whole: the built program on
// real files, alone and in a batch, with its exact lines, statuses and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "core/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// No terminating zero is added, so the size is the length of the text: "Some notes" gives the 10
// bytes that its case below expects in its notes.
Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// `bytes` with a start code written at `offset`, with the id `id`.
Bytes WithCode(Bytes bytes, size_t offset, uint8_t id = 0xBA) {
  const uint8_t code[] = {0x00, 0x00, 0x01, id};
  // The four bytes are overwritten in place and the size stays as it was, so `bytes` must hold at
  // least `offset` + 4 bytes. A shorter input would be written past its end.
  std::copy(std::begin(code), std::end(code), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return bytes;
}

// One pair of inputs and the notes it gets, in their order; `notes` takes the names
// the pair is given (the original's, the downsampled movie's).
struct NoteCase {
  // Also the name of the test and, with ".sfd", of the files in the batch. It must therefore be
  // unique and keep to letters and digits, which GoogleTest takes in a test's name.
  const char* name;
  Bytes original;
  Bytes downsampled;
  // A function and not a fixed list, since the notes quote the names as they were given: "o í.sfd"
  // in a single repair, a path below "originals" in the batch. An empty list means a pair without
  // notes.
  std::function<std::vector<std::string>(const std::string&, const std::string&)> notes;
  friend std::ostream& operator<<(std::ostream& os, const NoteCase& c) { return os << c.name; }
};

using Names = const std::string&;
const Bytes kOriginal = Pattern(40000, 1, MarkerByte);
const Bytes kSomeNotes = Text("Some notes\n");

// Many cases stand on either side of a limit. A downsampled movie of SkipSize bytes is a header
// alone, one of SkipSize + 3 has no room for a whole start code, and one of SkipSize + 4 gets no
// note. Likewise an original of HeaderSize bytes passes and one of HeaderSize - 1 is short. A new
// case joins both the single repairs and the batch.
std::vector<NoteCase> NoteCases() {
  return {
      {"AGoodPair", kOriginal, MoviePattern(20000, 2),
       [](Names, Names) { return std::vector<std::string>{}; }},
      {"EqualSizes", kOriginal, MoviePattern(kOriginal.size(), 3),
       [](Names, Names) { return std::vector<std::string>{}; }},
      {"ADownsampledMovieOneByteBigger", kOriginal, MoviePattern(kOriginal.size() + 1, 3),
       [](Names o, Names d) {
         // One byte decides: the pair of equal sizes above gets no note, so only a downsampled
         // movie that is strictly bigger counts as swapped.
         return std::vector<std::string>{Swapped(o, kOriginal.size(), d, kOriginal.size() + 1)};
       }},
      {"AStartCodeAndNothingAfterIt", kOriginal, MoviePattern(SkipSize + 4, 4),
       [](Names, Names) { return std::vector<std::string>{}; }},
      {"EachIdFromBAToFF", kOriginal, WithCode(MoviePattern(9000, 5), SkipSize, 0xFF),
       [](Names, Names) { return std::vector<std::string>{}; }},
      {"AnOriginalOfExactlyTheHeader", Pattern(HeaderSize, 6, MarkerByte), MoviePattern(9000, 7),
       [](Names, Names) { return std::vector<std::string>{}; }},
      {"ATextFileAsTheDownsampledMovie", kOriginal, kSomeNotes,
       [](Names, Names d) { return std::vector<std::string>{HeaderAlone(d, kSomeNotes.size())}; }},
      {"ADownsampledMovieOfTheHeaderAlone", kOriginal, MoviePattern(SkipSize, 8),
       [](Names, Names d) { return std::vector<std::string>{HeaderAlone(d, SkipSize)}; }},
      {"ADownsampledMovieOf3000Bytes", kOriginal, MoviePattern(3000, 9),
       [](Names, Names d) { return std::vector<std::string>{HeaderAlone(d, 3000)}; }},
      {"NoUnitAtByte6144", kOriginal, Pattern(20000, 10, MarkerByte),
       [](Names, Names d) { return std::vector<std::string>{NoStartCode(d)}; }},
      {"TheEndCodeAtByte6144", kOriginal, WithCode(MoviePattern(9000, 11), SkipSize, 0xB9),
       [](Names, Names d) { return std::vector<std::string>{NoStartCode(d)}; }},
      {"ADownsampledMovieCutBeforeItsStartCode", kOriginal, MoviePattern(SkipSize + 3, 12),
       [](Names, Names d) { return std::vector<std::string>{NoStartCode(d)}; }},
      {"ADownsampledMovieWithoutS", kOriginal, WithCode(Pattern(20000, 13, 'X'), SkipSize),
       [](Names, Names d) { return std::vector<std::string>{NoMarker(d)}; }},
      {"AShortTextFileAsTheOriginal", Text("Some notes"), MoviePattern(9000, 14),
       [](Names o, Names d) {
         // Two notes, in the order the program must print them: 10 bytes are too few for an
         // original, and 10 is less than 9000. The next case is short as well, but its original is
         // still the bigger file, so it gets the first note alone.
         return std::vector<std::string>{ShortOriginal(o, 10), Swapped(o, 10, d, 9000)};
       }},
      {"AnOriginalOneByteShort", Pattern(HeaderSize - 1, 15, MarkerByte), MoviePattern(9000, 16),
       [](Names o, Names) { return std::vector<std::string>{ShortOriginal(o, HeaderSize - 1)}; }},
      {"ThePairSwapped", MoviePattern(20000, 17), Pattern(40000, 18, MarkerByte),
       [](Names o, Names d) {
         // The note on the downsampled movie comes before the one on the sizes, 20000 against
         // 40000. Both tests compare the text with the notes in this order.
         return std::vector<std::string>{NoStartCode(d), Swapped(o, 20000, d, 40000)};
       }},
  };
}

class NotesTest : public ::testing::TestWithParam<NoteCase> {
 protected:
  ChildResult Run(const std::vector<std::string>& args) const {
    ChildOptions options;
    // The program starts in the temporary folder, so the arguments can be bare names and the
    // messages quote them without a path that changes from run to run.
    options.workingDir = Utf8(dir.path());
    return RunChild(kSfdfix, args, options);
  }
  TempDir dir;
};

// An empty list gives an empty text, so the same comparison also demands silence from a pair
// without notes.
std::string NoteLines(const std::string& prefix, const std::vector<std::string>& notes) {
  std::string text;
  for (const std::string& note : notes) text += "sfdfix: " + prefix + note + "\n";
  return text;
}

// One repair: the notes on standard error before it writes, the status and target as
// without them; with --strict a movie with a note is not written and ends with 1.
TEST_P(NotesTest, OneRepairSaysItsNotesAndStrictRefusesIt) {
  const NoteCase& c = GetParam();
  WriteBytes(dir.File("o í.sfd"), c.original);
  WriteBytes(dir.File("d í.sfd"), c.downsampled);
  // Differs from the repaired movie, so that the target's bytes tell whether it was written.
  const Bytes old = Pattern(5000, 99);
  const std::vector<std::string> notes = c.notes("o í.sfd", "d í.sfd");

  // The strict run comes first and finds the old target. The plain run replaces the target in
  // every case, so after it a refusal could no longer be seen to leave the old bytes.
  WriteBytes(dir.File("t.sfd"), old);
  const ChildResult strict = Run({"--strict", "o í.sfd", "d í.sfd", "t.sfd"});
  if (notes.empty()) {
    EXPECT_EQ(strict.status, 0) << strict.err;
    EXPECT_EQ(strict.out, Lines(kSuccessLines));
    EXPECT_EQ(strict.err, "");
    EXPECT_TRUE(ReadBytes(dir.File("t.sfd")) == ExpectedTarget(c.original, c.downsampled));
  } else {
    EXPECT_EQ(strict.status, 1);
    // Even the usual progress lines are absent: the refusal comes before the job says anything.
    EXPECT_EQ(strict.out, "");
    EXPECT_EQ(strict.err, NoteLines("rejected (--strict): ", notes));
    EXPECT_TRUE(ReadBytes(dir.File("t.sfd")) == old) << "a refused movie was written";
  }

  // Starts from what the strict run left, either the repaired movie or the old bytes, and must end
  // with the same repaired target from both.
  const ChildResult result = Run({"o í.sfd", "d í.sfd", "t.sfd"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, Lines(kSuccessLines));
  EXPECT_EQ(result.err, NoteLines("note: ", notes));
  EXPECT_TRUE(ReadBytes(dir.File("t.sfd")) == ExpectedTarget(c.original, c.downsampled));
}

INSTANTIATE_TEST_SUITE_P(Notes, NotesTest, ::testing::ValuesIn(NoteCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A batch of every case at once: each note on its movie's line, the total and status as
// without them; with --strict every movie with a note is rejected with its notes as the
// reason, its target left as it was, and the others fixed.
TEST(NotesBatchTest, EachMovieLineCarriesItsNotesAndStrictRejectsThem) {
  TempDir dir;
  const fs::path originals = dir.path() / "originals";
  const fs::path downsampled = dir.path() / "downsampled";
  const fs::path targets = dir.path() / "targets";
  for (const fs::path& folder : {originals, downsampled, targets}) fs::create_directory(folder);
  const Bytes old = Pattern(5000, 99);
  std::vector<NoteCase> cases = NoteCases();
  // The plain run below is compared line by line, so the cases must stand in the order in which
  // the batch reports them, that of the names. Comparing as std::string matters: the fields are
  // pointers, and `<` on them would order addresses.
  std::sort(cases.begin(), cases.end(),
            [](const NoteCase& a, const NoteCase& b) { return std::string(a.name) < b.name; });
  for (const NoteCase& c : cases) {
    const std::string name = std::string(c.name) + ".sfd";
    WriteBytes(Utf8(originals / name), c.original);
    WriteBytes(Utf8(downsampled / name), c.downsampled);
    WriteBytes(Utf8(targets / name), old);
  }
  const auto run = [&](std::vector<std::string> args) {
    // The batch and its folders go after the options given, so run({"--strict", "--jobs", "3"})
    // ends in "--batch originals downsampled targets".
    args.insert(args.end(), {"--batch", "originals", "downsampled", "targets"});
    ChildOptions options;
    options.workingDir = Utf8(dir.path());
    return RunChild(kSfdfix, args, options);
  };
  // Builds the whole output from the same cases that made the files. Notes of one movie are joined
  // with "; " on its line, and the paths in them use the platform's separator.
  const auto expected = [&](bool strict) {
    std::string lines;
    size_t refused = 0;
    for (const NoteCase& c : cases) {
      const std::string name = std::string(c.name) + ".sfd";
      std::string joined;
      for (const std::string& note :
           c.notes(Utf8(fs::path("originals") / name), Utf8(fs::path("downsampled") / name)))
        joined += (joined.empty() ? "" : "; ") + note;
      if (joined.empty()) {
        lines += name + ": fixed\n";
      } else {
        // Without --strict nothing is refused, so the total counts all cases as fixed. With it,
        // the 5 cases without notes are fixed and the 11 others rejected.
        refused += strict ? 1 : 0;
        lines += name + (strict ? ": rejected: " : ": fixed: ") + joined + "\n";
      }
    }
    return lines + std::to_string(cases.size() - refused) + " fixed, " + std::to_string(refused) +
           " rejected, 0 failed, 0 skipped\n";
  };

  // Strict goes first here too, while every target still holds the old bytes.
  const ChildResult strict = run({"--strict", "--jobs", "3"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err, "");
  // With --jobs the lines come as the movies end: compared as a set, the total last.
  const auto sorted = [](const std::string& text) {
    // A multiset and not a set, so that a line printed twice, or once too seldom, still makes the
    // comparison fail.
    std::multiset<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      lines.insert(text.substr(at, end - at));
    return lines;
  };
  EXPECT_EQ(sorted(strict.out), sorted(expected(true)));
  for (const NoteCase& c : cases) {
    const Bytes target = ReadBytes(Utf8(targets / (std::string(c.name) + ".sfd")));
    // Only whether there are notes matters here, and that does not depend on the names, so empty
    // ones do.
    const bool refused = !c.notes("", "").empty();
    EXPECT_TRUE(target == (refused ? old : ExpectedTarget(c.original, c.downsampled))) << c.name;
  }

  const ChildResult result = run({});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Without --jobs the order is fixed, so the text is compared as it stands, total included.
  EXPECT_EQ(result.out, expected(false));
  for (const NoteCase& c : cases) {
    EXPECT_TRUE(ReadBytes(Utf8(targets / (std::string(c.name) + ".sfd"))) ==
                ExpectedTarget(c.original, c.downsampled))
        << c.name;
  }
}

// A rejected original gets the job's own rejection and no note, with --strict too; an
// input that cannot be opened gets its error alone.
TEST(NotesEndTest, AMovieTheJobRefusesGetsNoNote) {
  TempDir dir;
  WriteBytes(dir.File("bad.sfd"), Pattern(100, 1, 'X'));
  // Serves in both roles: as a downsampled movie or as an original, it is short enough to earn a
  // note if the pair came that far.
  WriteBytes(dir.File("short.sfd"), kSomeNotes);
  ChildOptions options;
  options.workingDir = Utf8(dir.path());
  // "--" only ends the options, so the second round runs the same command without --strict and
  // must give the same result.
  for (const char* strict : {"--strict", "--"}) {
    const ChildResult rejected =
        RunChild(kSfdfix, {strict, "bad.sfd", "short.sfd", "t.sfd"}, options);
    EXPECT_EQ(rejected.status, 1);
    EXPECT_EQ(rejected.out, Lines({"Verifing SFD", "SFD file not valid."}));
    EXPECT_EQ(rejected.err, "sfdfix: warning: The SFD file its not correct.\n");
    const ChildResult missing =
        RunChild(kSfdfix, {strict, "short.sfd", "none.sfd", "t.sfd"}, options);
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.err, "sfdfix: Cannot open file none.sfd: " + NoSuchFile() + "\n");
    // Checked after both commands of a round: neither the rejection nor the missing input may
    // leave a target behind.
    EXPECT_FALSE(fs::exists(dir.path() / "t.sfd"));
  }
}

// --check: one line a file, the first offset that is wrong and why, and the status.
struct CheckCase {
  const char* name;
  Bytes bytes;
  // Also gives the status: a line that starts with "ok" expects 0, any other 1.
  std::string line;  // after "NAME: "
  friend std::ostream& operator<<(std::ostream& os, const CheckCase& c) { return os << c.name; }
};

// A repaired movie of `units` units, each starting with a pack's start code.
Bytes Repaired(size_t units, uint32_t seed) {
  // Five units make 12288 + 5 * 2048 = 22528 bytes. The filler at the start of each unit is then
  // overwritten, with BA in even units and E0 in odd ones, so that more than one id of the
  // accepted range is met.
  Bytes bytes = Pattern(HeaderSize + units * BlockSize, seed, MarkerByte);
  for (size_t i = 0; i < units; ++i)
    bytes = WithCode(bytes, HeaderSize + i * BlockSize, i % 2 ? 0xE0 : 0xBA);
  return bytes;
}
Bytes Appended(Bytes bytes, const Bytes& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
  return bytes;
}
// `count` must not exceed the size, or the unsigned subtraction wraps round to a huge size.
Bytes Cut(Bytes bytes, size_t count) {
  bytes.resize(bytes.size() - count);
  return bytes;
}
// This and the text below must stay above the table: its entries are built from them at start-up,
// and objects of one file are initialized in the order of their definitions.
const Bytes kEndCode = {0x00, 0x00, 0x01, 0xB9};
const std::string kNoCode =
    "no start code (00 00 01 and an id from BA to FF) where a unit of 2048 bytes starts";

// The offset is where the faulty unit starts, or the file's size if it ends too early. Four units
// less 1048 bytes leave 19432; the last unit starts at 12288 + 3 * 2048 = 18432 and holds 1000.
// Two good units end at 12288 + 2 * 2048 = 16384, where the zeros, the end code with more bytes
// after it and the four foreign bytes are each found. The end code counts as the end only as the
// last four bytes.
const CheckCase kCheckCases[] = {
    {"Whole", Repaired(5, 1), "ok: a header and 5 units"},
    {"OneUnit", Repaired(1, 2), "ok: a header and 1 unit"},
    {"WithTheEndCode", Appended(Repaired(3, 3), kEndCode),
     "ok: a header and 3 units, then the end code"},
    {"Empty", {}, "bad at byte 0: the file is empty"},
    {"Foreign", Text("Read me first\n"), "bad at byte 0: it does not start with \"S\""},
    {"CutInTheHeader", Pattern(5000, 4, MarkerByte),
     "bad at byte 5000: it ends there, within the 12288 bytes of the header: the file was cut "
     "short"},
    {"TheHeaderAlone", Pattern(HeaderSize, 5, MarkerByte),
     "bad at byte 12288: nothing follows the header: the movie is a header alone"},
    {"CutInItsLastUnit", Cut(Repaired(4, 6), 1048),
     "bad at byte 18432: its last unit holds 1000 of 2048 bytes: the file was cut short"},
    {"PaddedWithZeros", Appended(Repaired(2, 7), Bytes(2 * BlockSize, 0)),
     "bad at byte 16384: " + kNoCode},
    {"ARepairWithARandomBody", Pattern(HeaderSize + 3 * BlockSize, 8, MarkerByte),
     "bad at byte 12288: " + kNoCode},
    {"TheEndCodeAsAUnit", WithCode(Repaired(3, 9), HeaderSize + 2 * BlockSize, 0xB9),
     "bad at byte 16384: " + kNoCode},
    {"SomethingElseAfterTheEnd", Appended(Repaired(2, 10), {0x00, 0x00, 0x01, 0xB8}),
     "bad at byte 16384: its last unit holds 4 of 2048 bytes: the file was cut short"},
};

class CheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckTest, SaysWhetherTheMovieIsWholeAndWritesNothing) {
  const CheckCase& c = GetParam();
  TempDir dir;
  WriteBytes(dir.File("movie é.sfd"), c.bytes);
  ChildOptions options;
  options.workingDir = Utf8(dir.path());
  const ChildResult result = RunChild(kSfdfix, {"--check", "movie é.sfd"}, options);
  EXPECT_EQ(result.status, c.line.rfind("ok", 0) == 0 ? 0 : 1);
  EXPECT_EQ(result.out, "movie é.sfd: " + c.line + "\n");
  EXPECT_EQ(result.err, "");
  // The folder's whole listing is compared, so a temporary or extra file left beside the movie
  // fails the test as well as a changed one.
  EXPECT_EQ(EntriesIn(dir.path()), std::vector<std::string>{"movie é.sfd"});
  EXPECT_TRUE(ReadBytes(dir.File("movie é.sfd")) == c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Check, CheckTest, ::testing::ValuesIn(kCheckCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Files and folders together: a folder's .sfd files (any case) in the names' order, its
// other files and subfolders left alone; what cannot be read said on standard error; the
// status the highest of 0 (whole), 1 (not whole) and 3 (not read).
TEST(CheckFoldersTest, FilesAndFoldersEndWithTheHighestStatus) {
  TempDir dir;
  const fs::path movies = dir.path() / "movies";
  fs::create_directories(movies / "sub");
  fs::create_directory(dir.path() / "empty");
  // Written before a.sfd and with its extension in capitals: the expected lines still put a.sfd
  // first, and must include this one.
  WriteBytes(Utf8(movies / "b.SFD"), Repaired(2, 1));
  WriteBytes(Utf8(movies / "a.sfd"), Pattern(HeaderSize + 100, 2, MarkerByte));
  WriteBytes(Utf8(movies / "notes.txt"), Text("Some notes\n"));
  WriteBytes(Utf8(movies / "sub" / "deep.sfd"), Text("no movie"));
  // A folder whose name ends like a movie's. It must be neither read as a movie nor reported as an
  // error.
  fs::create_directory(movies / "folder.sfd");
  WriteBytes(dir.File("good.sfd"), Repaired(1, 3));
  ChildOptions options;
  options.workingDir = Utf8(dir.path());
  const auto snapshot = [&] {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      files[Utf8(entry.path())] = entry.is_regular_file() ? ReadBytes(Utf8(entry.path())) : Bytes{};
    return files;
  };
  const auto before = snapshot();
  const std::string in = Utf8(fs::path("movies")) + kSeparator;

  const ChildResult good = RunChild(kSfdfix, {"--check", "good.sfd"}, options);
  EXPECT_EQ(good.status, 0);
  // The good file comes first and the folder's cut movie still raises the status to 1.
  const ChildResult bad = RunChild(kSfdfix, {"--check", "good.sfd", "movies"}, options);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, Lines({"good.sfd: ok: a header and 1 unit",
                            in + "a.sfd: bad at byte 12288: its last unit holds 100 of 2048 "
                                 "bytes: the file was cut short",
                            in + "b.SFD: ok: a header and 2 units"}));
  EXPECT_EQ(bad.err, "");
  // Two arguments that give nothing to read raise the status to 3, above the 1 that the cut movie
  // alone would give. The arguments after them are still checked.
  const ChildResult unread =
      RunChild(kSfdfix, {"--check", "none.sfd", "empty", "movies", "good.sfd"}, options);
  EXPECT_EQ(unread.status, 3);
  EXPECT_EQ(unread.err, "sfdfix: Cannot open file none.sfd: " + NoSuchFile() +
                            "\nsfdfix: No movie (.sfd) in folder empty\n");
  // Dropping the first line of the earlier output, that of good.sfd, leaves the folder's two
  // lines. good.sfd then comes last, since the output follows the order of the arguments.
  EXPECT_EQ(unread.out,
            bad.out.substr(bad.out.find('\n') + 1) + "good.sfd: ok: a header and 1 unit\n");
  // With --recursive the subfolders are checked too, each movie named by its path.
  const ChildResult deep = RunChild(kSfdfix, {"--check", "-r", "movies"}, options);
  EXPECT_EQ(deep.status, 1);
  // The same two lines, then the movie in the subfolder. Without -r, it and its error were absent
  // above.
  EXPECT_EQ(deep.out, bad.out.substr(bad.out.find('\n') + 1) + in + "sub" + kSeparator +
                          "deep.sfd: bad at byte 0: it does not start with \"S\"\n");
  EXPECT_EQ(deep.err, "");
#ifndef _WIN32
  // A device has no end to reach, so it has to be refused when opened; reading it to the end would
  // never finish.
  const ChildResult device = RunChild(kSfdfix, {"--check", "/dev/zero"}, options);
  EXPECT_EQ(device.status, 3);
  EXPECT_EQ(device.out, "");
  EXPECT_EQ(device.err, "sfdfix: Cannot open file /dev/zero: a device, not a file\n");
#endif
  EXPECT_EQ(snapshot(), before) << "--check changed a file";
}

// What does not go with --check, or with --strict, is refused before anything is read.
TEST(CheckOptionsTest, WrongCombinationsAreRefusedWithTwo) {
  TempDir dir;
  // A whole movie that exists, so a refusal can only come from the options. The names a, b and c
  // do not exist, and status 2 instead of 3 shows that the options are judged before the files.
  WriteBytes(dir.File("good.sfd"), Repaired(1, 3));
  ChildOptions options;
  options.workingDir = Utf8(dir.path());
  // Each entry holds the arguments and the problem to be named. --check and --batch are tried in
  // both orders and must give one message, and the short -r is reported under its long name.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--check"}, "option '--check' needs a FILE or a folder"},
      {{"--check", "--batch", "a", "b", "c"}, "options '--check' and '--batch' do not go together"},
      {{"--batch", "a", "b", "c", "--check"}, "options '--check' and '--batch' do not go together"},
      {{"--check", "--strict", "good.sfd"}, "option '--strict' goes with a repair, not '--check'"},
      {{"--check", "--jobs", "2", "good.sfd"}, "option '--jobs' goes with '--batch'"},
      {{"--check", "--update", "good.sfd"}, "option '--update' goes with a repair, not '--check'"},
      {{"--no-clobber", "--check", "good.sfd"},
       "option '--no-clobber' goes with a repair, not '--check'"},
      {{"--check", "--dry-run", "good.sfd"},
       "option '--dry-run' goes with a repair, not '--check'"},
      {{"-r", "good.sfd", "good.sfd", "t.sfd"},
       "option '--recursive' goes with '--batch' or '--check'"},
  };
  for (const auto& [args, problem] : cases) {
    const ChildResult result = RunChild(kSfdfix, args, options);
    EXPECT_EQ(result.status, 2) << problem;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, UsageError(problem));
  }
  // No refused command may have made a file, t.sfd of the last one included.
  EXPECT_EQ(EntriesIn(dir.path()), std::vector<std::string>{"good.sfd"});
}

}  // namespace
