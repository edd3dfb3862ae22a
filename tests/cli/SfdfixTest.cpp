// sfdfix end to end: the built program run as a process on real files, with its exit
// status, its exact standard output and standard error, and the target's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "core/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// A folder whose name holds spaces and letters beyond ASCII, with the fixtures every
// case may name: a good original, the downsampled movie, a wrong and an empty
// original, and an older file standing where a target will go.
class SfdfixTest : public ::testing::Test {
 protected:
  // The fixtures are made afresh for each test, because GoogleTest builds a new fixture object
  // each time. A test may therefore overwrite or replace them without harm to the next one.
  void SetUp() override {
    // create_directory makes only the last part of the path, so the temporary folder above it must
    // exist by now. The files below can be written only after this call.
    fs::create_directory(folder);
    WriteBytes(File("{O}"), original);
    WriteBytes(File("{D}"), downsampled);
    // Asks for the same 20000 as the good original but passes 'X' where that one passes
    // MarkerByte, so a rejection has to come from the content and not from the length.
    WriteBytes(File("{BAD}"), Pattern(20000, 3, 'X'));
    WriteBytes(File("{EMPTY}"), {});
    WriteBytes(File("{OLD}"), Pattern(50000, 4));
    // The bytes are read back from the disk and kept as the reference for the "was changed"
    // checks. {T} and {M} are left out on purpose: neither file exists when a test starts, and
    // five entries is the count the write failure test relies on.
    for (const auto& key : {"{O}", "{D}", "{BAD}", "{EMPTY}", "{OLD}"})
      fixtures[key] = ReadBytes(File(key));
  }

  // A file of the folder by its placeholder, as an absolute UTF-8 path.
  std::string File(const std::string& key) const { return Utf8(folder / FromUtf8(names.at(key))); }

  // Every placeholder: {O} the absolute path, {o} the bare name, {DIR} the folder.
  std::map<std::string, std::string> Placeholders() const {
    // {DIR} is entered by hand and gets no lower-case twin, as it has no entry in names.
    std::map<std::string, std::string> values{{"{DIR}", Utf8(folder)}};
    for (const auto& [key, name] : names) {
      // Each name yields two entries: "{O}" gives the absolute path, and its lower-case copy "{o}"
      // gives "Original SFD.sfd" alone. The keys are plain ASCII, so the bytewise tolower is
      // enough, and the braces pass through it unchanged.
      values[key] = File(key);
      std::string bare = key;
      std::transform(bare.begin(), bare.end(), bare.begin(), ::tolower);
      values[bare] = name;
    }
    // The folder above the file is missing as well, so creating the target fails on the path and
    // not on the file name.
    values["{NOFOLDER}"] = Utf8(folder / "no such folder" / "fixed.sfd");
    // The system's reasons, as sfdfix adds them.
    values["{NOENT}"] = NoSuchFile();
    // A missing folder has a placeholder of its own, apart from {NOENT}, so that a case states
    // which of the two it expects even where a system words them alike.
    values["{NOPATH}"] = NoSuchFolder();
    // The first value is the errno expected on POSIX, the second the Windows error code for the
    // same event. Opening a folder for writing is EISDIR on the one and a denied access on the
    // other.
    values["{ISDIR}"] = PALVORIN_REASON(EISDIR, ERROR_ACCESS_DENIED);
    // For the path "*.sfd". An asterisk is an ordinary character in a Linux file name, so the file
    // is merely not there, while Windows refuses the name itself.
    values["{BADNAME}"] = PALVORIN_REASON(ENOENT, ERROR_INVALID_NAME);
    // For the empty path, which names no file on either system.
    values["{NOTHING}"] = PALVORIN_REASON(ENOENT, ERROR_PATH_NOT_FOUND);
    return values;
  }

  // The options come by value so that the working folder can be filled in without touching the
  // caller's copy. A folder set by the caller wins; otherwise the child starts inside the test
  // folder, and that is what makes bare names such as {o} resolve.
  ChildResult Run(const std::vector<std::string>& args, ChildOptions options = {}) const {
    if (options.workingDir.empty()) options.workingDir = Utf8(folder);
    return RunChild(kSfdfix, args, options);
  }

  // Lists one level only, as full UTF-8 paths built from the same folder as those of File(), so
  // that a path from File() can be erased from the set by plain comparison.
  std::set<std::string> FolderContents() const {
    std::set<std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder)) contents.insert(Utf8(entry.path()));
    return contents;
  }

  TempDir dir;
  const fs::path folder = dir.path() / FromUtf8("Películas ñ 東京");
  const std::map<std::string, std::string> names{
      {"{O}", "Original SFD.sfd"},
      {"{D}", "Película reducida.sfd"},
      {"{T}", "Фильм 🎬 fixed.sfd"},
      {"{BAD}", "Mala ß.sfd"},
      {"{EMPTY}", "Vacía.sfd"},
      {"{OLD}", "Ältere Datei.sfd"},
      {"{M}", "no está – 見つからない.sfd"},
  };
  const Bytes original = Pattern(20000, 1, MarkerByte);
  const Bytes downsampled = MoviePattern(SkipSize + 3 * BlockSize + 777, 2);
  std::map<std::string, Bytes> fixtures;
};

// What the run must have done to the target. Absent and Repaired are judged in the switch of the
// test; Untouched is judged by the loop over the fixtures after it, so it suits only a target that
// SetUp has written.
enum class After { Absent, Empty, Repaired, Untouched };

// One command line with all that it must lead to. The name also becomes the last part of the
// test's name, so it has to be unique and made of letters, digits and underscores, as GoogleTest
// demands.
struct CommandCase {
  const char* name;
  std::vector<std::string> args;  // with placeholders, run from inside the folder
  int status;
  std::vector<std::string> out;
  std::string err;     // with placeholders
  // Has to be a key of names, since it goes through File(). Cases whose real target is {DIR} or
  // {NOFOLDER} therefore name {T} here and check that it did not appear.
  const char* target;  // the placeholder of the file the case is about
  After after;
  friend std::ostream& operator<<(std::ostream& os, const CommandCase& c) { return os << c.name; }
};

// Compared to the byte with what the program prints, so the spelling here has to follow the
// program's and cannot be changed on this side alone.
const std::vector<std::string> kRejectedLines = {"Verifing SFD", "SFD file not valid."};
const char kRejectedWarning[] = "sfdfix: warning: The SFD file its not correct.\n";

class CommandTest : public SfdfixTest, public ::testing::WithParamInterface<CommandCase> {};

// Runs one case in a fixed order: the folder is listed, the program runs, then its status and both
// outputs are compared, then the target, and last everything else in the folder. The expectations
// do not stop at the first failure, so one run shows all that differs.
TEST_P(CommandTest, ExitStatusOutputAndFilesAreExact) {
  const CommandCase& c = GetParam();
  // The same values fill the arguments and the expected error text. A case that passes {m} thus
  // expects the bare name back in the message, and one that passes {M} the absolute path.
  const auto values = Placeholders();
  std::vector<std::string> args;
  for (const auto& arg : c.args) args.push_back(Replace(arg, values));
  // Has to be taken before the run, as it is the measure for files that appear or vanish.
  const std::set<std::string> before = FolderContents();

  const ChildResult result = Run(args);

  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.out, Lines(c.out));
  EXPECT_EQ(result.err, Replace(c.err, values));

  // An absolute path even where the case passed a relative one, because the test process itself
  // does not run inside the folder.
  const std::string target = File(c.target);
  switch (c.after) {
    case After::Absent:
      EXPECT_FALSE(fs::exists(FromUtf8(target))) << target;
      break;
    case After::Empty:
      ASSERT_TRUE(fs::exists(FromUtf8(target))) << target;
      EXPECT_EQ(fs::file_size(FromUtf8(target)), 0u);
      break;
    case After::Repaired:
      // Compared inside EXPECT_TRUE so that a failure prints the sentence below instead of the
      // contents of two byte arrays.
      EXPECT_TRUE(ReadBytes(target) == ExpectedTarget(original, downsampled))
          << "target bytes differ from the expected layout";
      break;
    // Nothing to do here: the target is one of the fixtures, and the last loop compares its bytes.
    case After::Untouched:
      break;
  }
  // No file appears but the target, and every other fixture keeps its bytes.
  std::set<std::string> after = FolderContents();
  // The target is taken out of both sets because the switch has already judged it. With {T} only
  // the later listing may hold it, with {OLD} both do; erasing an entry that is not there does
  // nothing.
  after.erase(target);
  std::set<std::string> expected = before;
  expected.erase(target);
  EXPECT_EQ(after, expected);
  for (const auto& [key, bytes] : fixtures) {
    // A replaced {OLD} no longer holds its first bytes, so it is passed over. In a case marked
    // Untouched the target is not passed over, and this comparison is the one that proves it was
    // left alone.
    if (File(key) == target && c.after != After::Untouched) continue;
    EXPECT_TRUE(ReadBytes(File(key)) == bytes) << key << " was changed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sfdfix, CommandTest,
    ::testing::Values(
        // The repair.
        CommandCase{"Repairs", {"{O}", "{D}", "{T}"}, 0, kSuccessLines, "", "{T}", After::Repaired},
        CommandCase{"ReplacesAnOlderTarget",
                    {"{O}", "{D}", "{OLD}"},
                    0,
                    kSuccessLines,
                    "",
                    "{OLD}",
                    After::Repaired},
        CommandCase{"TakesRelativePathsFromTheWorkingFolder",
                    {"{o}", "{d}", "{t}"},
                    0,
                    kSuccessLines,
                    "",
                    "{T}",
                    After::Repaired},
        CommandCase{"TakesPathsAfterDoubleDash",
                    {"--", "{O}", "{D}", "{T}"},
                    0,
                    kSuccessLines,
                    "",
                    "{T}",
                    After::Repaired},
        // A wrong original: the target is left as it was, there or not.
        CommandCase{"RejectsAWrongOriginal",
                    {"{BAD}", "{D}", "{OLD}"},
                    1,
                    kRejectedLines,
                    kRejectedWarning,
                    "{OLD}",
                    After::Untouched},
        CommandCase{"RejectsAnEmptyOriginal",
                    {"{EMPTY}", "{D}", "{T}"},
                    1,
                    kRejectedLines,
                    kRejectedWarning,
                    "{T}",
                    After::Absent},
        // Files that cannot be opened or created; the paths come back as given.
        CommandCase{"MissingOriginal",
                    {"{M}", "{D}", "{T}"},
                    3,
                    {},
                    "sfdfix: Cannot open file {M}: {NOENT}\n",
                    "{T}",
                    After::Absent},
        CommandCase{"MissingOriginalByRelativePath",
                    {"{m}", "{d}", "{t}"},
                    3,
                    {},
                    "sfdfix: Cannot open file {m}: {NOENT}\n",
                    "{T}",
                    After::Absent},
        CommandCase{"EmptyOriginalPath",
                    {"", "{D}", "{T}"},
                    3,
                    {},
                    "sfdfix: Cannot open file : {NOTHING}\n",
                    "{T}",
                    After::Absent},
        CommandCase{"MissingDownsampled",
                    {"{O}", "{M}", "{T}"},
                    3,
                    {},
                    "sfdfix: Cannot open file {M}: {NOENT}\n",
                    "{T}",
                    After::Absent},
        CommandCase{"SameFileForBothInputs",
                    {"{O}", "{O}", "{T}"},
                    3,
                    {},
                    "sfdfix: Cannot open file {O}: the same file as the original\n",
                    "{T}",
                    After::Absent},
        CommandCase{"TargetInAMissingFolder",
                    {"{O}", "{D}", "{NOFOLDER}"},
                    3,
                    {},
                    "sfdfix: Cannot create file {NOFOLDER}: {NOPATH}\n",
                    "{T}",
                    After::Absent},
        CommandCase{"TargetIsTheOriginal",
                    {"{O}", "{D}", "{O}"},
                    3,
                    {},
                    "sfdfix: Cannot create file {O}: the same file as the original {O}\n",
                    "{O}",
                    After::Untouched},
        CommandCase{"TargetIsTheDownsampled",
                    {"{O}", "{D}", "{D}"},
                    3,
                    {},
                    "sfdfix: Cannot create file {D}: the same file as the downsampled movie {D}\n",
                    "{D}",
                    After::Untouched},
        // One file spelled two ways: each line names the file that failed as its own
        // field spells it, as the job says which field that was.
        CommandCase{"OneInputSpelledTwoWays",
                    {"{o}", "{O}", "{T}"},
                    3,
                    {},
                    "sfdfix: Cannot open file {O}: the same file as the original\n",
                    "{T}",
                    After::Absent},
        CommandCase{"TargetIsTheOriginalSpelledOtherwise",
                    {"{O}", "{D}", "{o}"},
                    3,
                    {},
                    "sfdfix: Cannot create file {o}: the same file as the original {O}\n",
                    "{O}",
                    After::Untouched},
        CommandCase{"TargetIsTheDownsampledSpelledOtherwise",
                    {"{o}", "{d}", "{D}"},
                    3,
                    {},
                    "sfdfix: Cannot create file {D}: the same file as the downsampled movie {d}\n",
                    "{D}",
                    After::Untouched},
        CommandCase{"TargetIsAFolder",
                    {"{O}", "{D}", "{DIR}"},
                    3,
                    {},
                    "sfdfix: Cannot create file {DIR}: {ISDIR}\n",
                    "{T}",
                    After::Absent},
        // The folder holds several .sfd files: a pattern is still one path, unexpanded.
        CommandCase{"WildcardsAreNotExpanded",
                    {"*.sfd", "{D}", "{T}"},
                    3,
                    {},
                    "sfdfix: Cannot open file *.sfd: {BADNAME}\n",
                    "{T}",
                    After::Absent},
        CommandCase{"OptionAfterDoubleDashIsAPath",
                    {"--", "--help", "{D}", "{T}"},
                    3,
                    {},
                    "sfdfix: Cannot open file --help: {NOENT}\n",
                    "{T}",
                    After::Absent},
        // Wrong command lines: nothing is opened.
        CommandCase{"NoArguments",
                    {},
                    2,
                    {},
                    UsageError("expected 3 paths (ORIGINAL DOWNSAMPLED TARGET), got 0"),
                    "{T}",
                    After::Absent},
        CommandCase{"TwoPaths",
                    {"{O}", "{D}"},
                    2,
                    {},
                    UsageError("expected 3 paths (ORIGINAL DOWNSAMPLED TARGET), got 2"),
                    "{T}",
                    After::Absent},
        CommandCase{"FourPaths",
                    {"{O}", "{D}", "{T}", "{OLD}"},
                    2,
                    {},
                    UsageError("expected 3 paths (ORIGINAL DOWNSAMPLED TARGET), got 4"),
                    "{OLD}",
                    After::Untouched},
        CommandCase{"DoubleDashIsNoPath",
                    {"{O}", "--", "{D}"},
                    2,
                    {},
                    UsageError("expected 3 paths (ORIGINAL DOWNSAMPLED TARGET), got 2"),
                    "{T}",
                    After::Absent},
        CommandCase{"UnknownShortOption",
                    {"-x", "{O}", "{D}", "{T}"},
                    2,
                    {},
                    UsageError("unknown option '-x'"),
                    "{T}",
                    After::Absent},
        CommandCase{"UnknownOptionAfterThePaths",
                    {"{O}", "{D}", "{T}", "--force"},
                    2,
                    {},
                    UsageError("unknown option '--force'"),
                    "{T}",
                    After::Absent},
        CommandCase{"LoneDashIsRefused",
                    {"{O}", "-", "{T}"},
                    2,
                    {},
                    UsageError("standard input and output are not supported; name a file"),
                    "{T}",
                    After::Absent},
        CommandCase{"LoneDashAsTargetIsRefused",
                    {"{O}", "{D}", "-"},
                    2,
                    {},
                    UsageError("standard input and output are not supported; name a file"),
                    "{T}",
                    After::Absent},
        CommandCase{"PathStartingWithDashNeedsDoubleDash",
                    {"-{o}", "{D}", "{T}"},
                    2,
                    {},
                    UsageError("unknown option '-{o}'"),
                    "{T}",
                    After::Absent},
        CommandCase{"OptionWithAValue",
                    {"--help=all"},
                    2,
                    {},
                    UsageError("unknown option '--help=all'"),
                    "{T}",
                    After::Absent},
        // Version: the first option that ends the run decides.
        CommandCase{
            "Version", {"--version"}, 0, {"sfdfix " PALVORIN_VERSION}, "", "{T}", After::Absent},
        CommandCase{"VersionBeforeHelp",
                    {"--version", "--help"},
                    0,
                    {"sfdfix " PALVORIN_VERSION},
                    "",
                    "{T}",
                    After::Absent},
        CommandCase{"VersionInsteadOfARepair",
                    {"{O}", "{D}", "{T}", "--version"},
                    0,
                    {"sfdfix " PALVORIN_VERSION},
                    "",
                    "{T}",
                    After::Absent}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The help is one text on both systems, with the system's own words in it: on Windows
// NUL, .\-name and C:\ paths, and nothing of Linux's devices or a shell's prompt.
TEST_F(SfdfixTest, HelpShowsUsagePathsAndExitStatuses) {
  const ChildResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind(kUsage, 0), 0u) << help.out;
  EXPECT_EQ(help.out.find('\r'), std::string::npos);
  // The prose is wrapped to the width: its phrases are looked for across line ends.
  std::string flat = help.out;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  for (const char* part :
       {"  ORIGINAL ",
        "  DOWNSAMPLED ",
        "  TARGET ",
        "\"--\"",
        "  0  ",
        "  1  ",
        "  2  ",
        "  3  ",
        "  4  ",
        "  5  ",
        "  6  sfdfix could not write its own output; each target is either",
        "  7  TARGET was replaced by the whole repair, but the system could not confirm",
        "ends with status 7 and its own line",
        "umask 077 keeps movies private",
        "an input that holds more than its size says",
        "ORIGINALS DOWNSAMPLED TARGETS",
        "--jobs N",
        "sfdfix --batch originals",
        "intro.sfd: fixed ",
        ": skipped: no original named ",
        "-jN",
        "--jobs=N",
        "--strict",
        "--check FILE...",
        "a note each (with --batch, on the movie's line)",
        "DOWNSAMPLED has no start code at its byte 6144",
        "DOWNSAMPLED does not start with \"S\"",
        "DOWNSAMPLED is 6144 bytes or shorter",
        "ORIGINAL is shorter than 12288 bytes",
        "were the two swapped?",
        "With --strict a movie with a note is refused",
        "whole units of 2048 bytes",
        "TARGET is replaced only by a finished repair",
        "TARGET's folder must be writable",
        "a hard link to the old TARGET keeps the old bytes",
        "when the success line shows, the repaired movie is on the disk",
        "Interrupted (Ctrl+C",
        "An interrupt that comes after the last target was replaced stops nothing",
        "When several hold, the first of these wins: an interrupt that stopped a repair or "
        "left a movie unstarted; 6; the status of the repair, with --batch the highest of "
        "the movies'."}) {
    EXPECT_NE(flat.find(part), std::string::npos) << "no \"" << part << "\" in the help";
  }
#ifdef _WIN32
  const std::vector<std::string> own = {"own name NUL", "or as .\\-name.",
                                        "  C:\\Movies>sfdfix --batch", "0xC000013A", "Ctrl+Break"};
  const std::vector<std::string> foreign = {"/dev/", "./-name", "$ ", "Linux", "signal"};
  const size_t width = 79;
#else
  const std::vector<std::string> own = {"/dev/full are written in place",
                                        "block devices included, is refused",
                                        "cannot even be seen by a user who is not root",
                                        "setcap -r it first",
                                        "replaces by rename",
                                        "run sfdfix as that user or as root",
                                        "On FAT through FUSE",
                                        "or as ./-name.",
                                        "  $ sfdfix --batch",
                                        "128 plus its number",
                                        "130 for Ctrl+C"};
  const std::vector<std::string> foreign = {".\\-name", "C:\\", "0xC000013A", "/?"};
  const size_t width = 80;
#endif
  for (const std::string& part : own)
    EXPECT_NE(flat.find(part), std::string::npos) << "no \"" << part << "\" in the help";
  for (const std::string& part : foreign)
    EXPECT_EQ(flat.find(part), std::string::npos) << "\"" << part << "\" in the help";
  size_t start = 0;
  for (size_t end = help.out.find('\n'); end != std::string::npos;
       start = end + 1, end = help.out.find('\n', start))
    EXPECT_LE(end - start, width) << help.out.substr(start, end - start);

  // The whole text in place of a repair; on Windows also as /?.
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{File("{O}"), File("{D}"), File("{T}"), "--help"},
#ifdef _WIN32
           {"/?"},
#endif
       }) {
    const ChildResult other = Run(args);
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.out, help.out);
    EXPECT_EQ(other.err, "");
  }

  // -h: one screen of at most 24 lines, each as wide as the whole text's at most: the
  // usage, every argument and option, an example, and where the whole text is.
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"-h"},
           {File("{O}"), File("{D}"), File("{T}"), "-h"},
       }) {
    const ChildResult brief = Run(args);
    EXPECT_EQ(brief.status, 0);
    EXPECT_EQ(brief.err, "");
    EXPECT_EQ(brief.out.rfind("Usage: sfdfix ", 0), 0u) << brief.out;
    EXPECT_LE(std::count(brief.out.begin(), brief.out.end(), '\n'), 24) << brief.out;
    for (size_t from = 0, end; (end = brief.out.find('\n', from)) != std::string::npos;
         from = end + 1)
      EXPECT_LE(end - from, width) << brief.out.substr(from, end - from);
    for (const char* part :
         {"ORIGINAL ", "DOWNSAMPLED ", "TARGET ", "ORIGINALS", "TARGETS", "FILE", "--batch",
          "--jobs N", "--strict", "--check", "--version", "Example: ", "--help",
#ifdef _WIN32
          "README.txt"
#else
          "man sfdfix"
#endif
         })
      EXPECT_NE(brief.out.find(part), std::string::npos) << "no \"" << part << "\" in -h";
  }
  EXPECT_FALSE(fs::exists(FromUtf8(File("{T}"))));
}

// File names a shell would treat specially, and other awkward ones: the program gets
// them as plain arguments and must hand them on unchanged.
struct NameCase {
  // Serves as the test's name and as its printed form, so it follows the same rule of letters,
  // digits and underscores as the names of the command cases.
  const char* label;
  std::vector<std::string> prefix;  // arguments before the three paths
  const char* original;
  const char* downsampled;
  const char* target;
  friend std::ostream& operator<<(std::ostream& os, const NameCase& c) { return os << c.label; }
};

class FileNameTest : public SfdfixTest, public ::testing::WithParamInterface<NameCase> {};

// The files are written through absolute paths, but the program gets the bare names and finds them
// from its working folder. If a name were altered on the way, an input would not open or the
// target would turn up under another name, and the checks below would fail.
TEST_P(FileNameTest, ReachTheJobUnchanged) {
  const NameCase& c = GetParam();
  WriteBytes(Utf8(folder / FromUtf8(c.original)), original);
  WriteBytes(Utf8(folder / FromUtf8(c.downsampled)), downsampled);
  std::vector<std::string> args = c.prefix;
  // The prefix has to come first: after "--" the target "-h" is a file to create, while without it
  // the same word would ask for the help.
  args.insert(args.end(), {c.original, c.downsampled, c.target});

  const ChildResult result = Run(args);

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, Lines(kSuccessLines));
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(ReadBytes(Utf8(folder / FromUtf8(c.target))) ==
              ExpectedTarget(original, downsampled));
}

// The table is an array outside the macro below because preprocessor directives such as #ifndef
// are not allowed portably inside a macro's arguments. In the names given as bytes, a \x escape
// runs on over every hexadecimal digit that follows, so the next character must not be one:
// "\xE9." ends at the dot.
const NameCase kNameCases[] = {
    {"ShellCharacters",
     {},
     "it's & $HOME; `ls` %PATH% (1) ^!.sfd",
     "[d] {e} #f =g +h.sfd",
     "x,y@z~.sfd"},
    {"LeadingDashesAfterDoubleDash", {"--"}, "-original.sfd", "--downsampled.sfd", "-h"},
    {"LeadingAndDoubledBlanks", {}, " original.sfd", "  downsampled .sfd", "fixed  .sfd"},
    {"BeyondTheBasicPlane", {}, "🎬 original.sfd", "𝄞 downsampled.sfd", "fixed 😀.sfd"},
#ifndef _WIN32
    {"CharactersAndBlanksWindowsForbids",
     {},
     "say \"hi\" | a*b?.sfd",
     "back\\slash\\.sfd",
     "two\nlines > z < w.sfd "},
    // A Linux path is bytes: ones that are no UTF-8 pass through as they are.
    {"BytesThatAreNoUtf8", {}, "caf\xE9.sfd", "\xFF\xFE.sfd", "fixed \x80.sfd"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Sfdfix, FileNameTest, ::testing::ValuesIn(kNameCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.label); });

// A batch given one folder twice names each folder in the message quoted once: in
// double quotes, or, when its name holds a byte that is no printable UTF-8, as ls
// quotes it, alone. Nothing is made, not even TARGETS.
struct SameFolderCase {
  const char* label;
  std::vector<std::string> folders;  // ORIGINALS, DOWNSAMPLED and TARGETS
  std::string err;
  friend std::ostream& operator<<(std::ostream& os, const SameFolderCase& c) {
    return os << c.label;
  }
};

class SameFolderTest : public SfdfixTest, public ::testing::WithParamInterface<SameFolderCase> {};

TEST_P(SameFolderTest, NamesEachFolderQuotedOnce) {
  const SameFolderCase& c = GetParam();
  for (const std::string& name : {c.folders[0], c.folders[1]})
    fs::create_directories(folder / FromUtf8(name));
  const std::set<std::string> before = FolderContents();
  std::vector<std::string> args = {"--batch"};
  args.insert(args.end(), c.folders.begin(), c.folders.end());

  const ChildResult result = Run(args);

  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(FolderContents(), before);
}

// "a", a C1 control (U+009B, which a terminal may take for an escape) and "b": a name
// that Windows takes too. And a name with a blank and a quote, which needs no quoting.
const char kControlName[] =
    "a\xC2\x9B"
    "b";
const std::string kControlShown = "'a'$'\\302\\233''b'";
const char kPlainName[] = "it's mine";

const SameFolderCase kSameFolderCases[] = {
    {"DownsampledIsOriginals",
     {kControlName, kControlName, "fixed"},
     "sfdfix: DOWNSAMPLED " + kControlShown + " is the same folder as ORIGINALS " + kControlShown +
         "; nothing was written\n"},
    {"TargetsIsDownsampled",
     {kPlainName, kControlName, kControlName},
     "sfdfix: TARGETS " + kControlShown + " is the same folder as DOWNSAMPLED " + kControlShown +
         "; nothing was written\n"},
    {"PlainNamesInDoubleQuotes",
     {kPlainName, kPlainName, "fixed"},
     "sfdfix: DOWNSAMPLED \"it's mine\" is the same folder as ORIGINALS \"it's mine\"; nothing "
     "was written\n"},
};

INSTANTIATE_TEST_SUITE_P(Sfdfix, SameFolderTest, ::testing::ValuesIn(kSameFolderCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.label); });

TEST_F(SfdfixTest, FailedWriteWhileCopyingExitsWithFour) {
#ifdef _WIN32
  // A small disk that is full (with-small-disk.sh mounts it for this test): the header
  // write fails, and nothing of the repair stays there.
  const FullDisk disk;
  if (disk.Target().empty()) GTEST_SKIP() << "no small disk could be mounted here (needs root)";
  const std::string target = disk.Target();
  const ChildResult result = Run({File("{O}"), File("{D}"), target});
  const std::vector<std::string> lines = {"Verifing SFD", "Rearranging Header.", kFailedLine};
  const std::string reason = Reason(ERROR_DISK_FULL);
#else
  // A limit on the size of the files the child writes: a block of the body fails, and
  // the older target keeps every byte.
  const std::string target = File("{OLD}");
  const int64_t limit = HeaderSize + 2 * BlockSize + 100;
  ChildOptions options;
  options.fileSizeLimit = limit;
  const ChildResult result = Run({File("{O}"), File("{D}"), target}, options);
  std::vector<std::string> lines = kSuccessLines;
  lines.back() = kFailedLine;
  EXPECT_TRUE(ReadBytes(target) == fixtures.at("{OLD}")) << "the target was changed";
  const std::string reason = Reason(EFBIG);
#endif
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.out, Lines(lines));
  EXPECT_EQ(result.err, "sfdfix: Cannot write file " + target + ": " + reason + "\n");
  EXPECT_EQ(FolderContents().size(), fixtures.size()) << "a new file was left behind";
#ifdef _WIN32
  EXPECT_FALSE(fs::exists(FromUtf8(target)));
#endif
}

// Swapped fields: a downsampled movie starts with "S" too, so the job repairs the
// swapped pair all the same, to a target that does not play. A right pair gets no
// note; a downsampled movie larger than its original gets one on standard error, alone
// and in a batch, and the status stays that of the repair.
TEST_F(SfdfixTest, SwappedInputsAreRepairedWithANote) {
  const Bytes movie = MoviePattern(HeaderSize + 9 * BlockSize + 100, 5);
  const Bytes small = MoviePattern(SkipSize + 4 * BlockSize + 300, 6);
  const std::string big = Utf8(folder / "movie.sfd");
  const std::string little = Utf8(folder / "movie small.sfd");
  WriteBytes(big, movie);
  WriteBytes(little, small);
  const std::string note = "sfdfix: note: the downsampled movie " + big + " (" +
                           std::to_string(movie.size()) + " bytes) is larger than the original " +
                           little + " (" + std::to_string(small.size()) +
                           " bytes): were the two swapped?\n";
  struct Case {
    const char* name;
    std::string original, downsampled;
    const Bytes &originalBytes, &downsampledBytes;
    std::string err;
  };
  const Case cases[] = {
      {"right", big, little, movie, small, ""},
      {"swapped", little, big, small, movie, note},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = File("{T}");
    const ChildResult result = Run({c.original, c.downsampled, target});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, Lines(kSuccessLines));
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(ReadBytes(target) == ExpectedTarget(c.originalBytes, c.downsampledBytes));
  }

  // The batch says it on the movie's line. Each movie's originals/ and downsampled/
  // hold the pair, swapped for one of them.
  for (const char* sub : {"originals", "downsampled"}) fs::create_directory(folder / sub);
  WriteBytes(Utf8(folder / "originals" / "right.sfd"), movie);
  WriteBytes(Utf8(folder / "downsampled" / "right.sfd"), small);
  WriteBytes(Utf8(folder / "originals" / "swapped.sfd"), small);
  WriteBytes(Utf8(folder / "downsampled" / "swapped.sfd"), movie);
  const ChildResult batch = Run({"--batch", "originals", "downsampled", "fixed"});
  const std::string in = Utf8(fs::path("x") / "y").substr(1, 1);  // the system's separator
  EXPECT_EQ(batch.status, 0);
  EXPECT_EQ(batch.out,
            Lines({"right.sfd: fixed",
                   "swapped.sfd: fixed: the downsampled movie downsampled" + in + "swapped.sfd (" +
                       std::to_string(movie.size()) +
                       " bytes) is larger than the original originals" + in + "swapped.sfd (" +
                       std::to_string(small.size()) + " bytes): were the two swapped?",
                   "2 fixed, 0 rejected, 0 failed, 0 skipped"}));
  EXPECT_EQ(batch.err, "");
}

#ifndef _WIN32
TEST_F(SfdfixTest, RepairsWholeWhenNobodyReadsItsOutput) {
  ChildOptions options;
  options.stdoutReaderGone = true;
  const ChildResult result = Run({File("{O}"), File("{D}"), File("{T}")}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(ReadBytes(File("{T}")) == ExpectedTarget(original, downsampled));
}
#endif

}  // namespace
