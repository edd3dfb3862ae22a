/*
 * Builds the long and the short help from templates shared by both systems, in which keys in
 * braces mark the places where the wording differs. The preprocessor picks one table of words and
 * one line width, so a program carries only its own system's wording. The usage and the short help
 * are only filled in and keep their line breaks. The long body is filled first and wrapped
 * afterwards, because the words put in differ in length and would otherwise spoil the margins.
 * Nothing here prints: the finished text is returned to the caller, built anew on each call.
 */
#include "src/sfdfix/Help.h"

#include <string_view>

namespace {

// A {key} of the text below and the words that take its place.
struct Filling {
  // The key is matched with its braces, as one literal piece of text, and may hold blanks and
  // other signs. Both views point into string literals, which last as long as the program, so the
  // table owns nothing.
  std::string_view key;
  // Empty words are allowed and simply take the key out of the text.
  std::string_view words;
};

#ifdef _WIN32
// The templates are shared, so this table and the one for other systems must hold the same keys: a
// key left out of one would be printed there with its braces. Words for a key that follows other
// text directly bring their own blank or punctuation, as "{console}" and "{also /?}" do, so that
// the sentence also reads well where they are empty. The negative number in the last entry is the
// same status read as a signed 32-bit value: 0xC000013A is 3221225786, and less 4294967296 that is
// -1073741510.
constexpr Filling kSystemWords[] = {
    {"{help options}", "--help | -h | /?"},
    {"{also /?}", "; also /?"},
    {"{console}", " (a console)"},
    {"{new file}", "hidden as"},
    {"{on the disk}", ""},
    {"{what the replace keeps}",
     "The old file's ACL and alternate data streams are not carried over: the new file has "
     "the permissions that its folder gives. Under Wine a replaced TARGET's Unix mode "
     "follows Wine's umask (so umask 077 keeps movies private), where the native sfdfix "
     "keeps modes; no ACL is copied under Wine, where that would widen a private file."},
    {"{old target meanwhile}",
     "An old TARGET is held unshared until the replace, so no other program writes to it "
     "meanwhile."},
    {"{devices}",
     "The null device is written in place, by its own name NUL; any other name that the "
     "system reads as a device (nul.sfd, prn.sfd, COM1) is refused, and so is a TARGET "
     "with a stream part (NAME:stream, NAME::$DATA), which is no file of its own."},
    {"{dash name}", ".\\-name"},
    {"{prompt}", "C:\\Movies>"},
    {"{sep}", "\\"},
    {"{whole text}", "sfdfix --help (or /?), and README.txt beside sfdfix.exe"},
    {"{interrupts}", "Ctrl+C, Ctrl+Break, or its console window closed"},
    {"{interrupted end}",
     "with status 0xC000013A, as interrupted programs do (-1073741510 in %ERRORLEVEL%)"},
};
// A console moves to the next row once a row is full, so a line as wide as the console
// would leave an empty row after it.
constexpr size_t kWidth = 79;
#else
// The same keys as in the Windows table, with the words for other systems. The words of "{on the
// disk}" start with a blank because the key stands right after a full stop in the body, where the
// Windows table puts nothing. The statuses in the last entry rest on EndInterrupted raising the
// signal again with its default action: a shell then reports 128 plus the number, so 2 for Ctrl+C
// gives 130, 15 for TERM gives 143 and 1 for HUP gives 129. A change to how the program ends has
// to be matched here.
constexpr Filling kSystemWords[] = {
    {"{help options}", "--help | -h"},
    {"{also /?}", ""},
    {"{console}", ""},
    {"{new file}", "unnamed where the system allows it, else hidden as"},
    {"{on the disk}",
     " (On FAT through FUSE, which can neither rename without replacing nor link, a new "
     "TARGET is made empty just before the repair is renamed over it: a crash in that "
     "instant can leave it empty.)"},
    {"{what the replace keeps}",
     "On Linux the replaced TARGET keeps its owner and group, its mode, its ACL and its "
     "extended attributes as they are at the replace; an attribute that cannot be "
     "listed, read or set fails the repair before the replace (status 3), the old TARGET "
     "kept. A TARGET of another user whose owner could not be kept is refused before any "
     "work: run sfdfix as that user or as root, or remove the file first; so is a TARGET "
     "of yours in a group you are not in (chgrp it first), and one with capabilities "
     "(security.capability), which only root can give (run as root, or setcap -r it "
     "first). trusted.* attributes cannot even be seen by a user who is not root, so "
     "such a user's repair cannot keep them. On Windows the old file's ACL and alternate "
     "data streams are not carried over; under Wine a replaced TARGET's Unix mode "
     "follows Wine's umask (so umask 077 keeps movies private), and no ACL is copied, "
     "where that would widen a private file."},
    {"{old target meanwhile}",
     "Just before the replace, TARGET is compared with what it was: one that another "
     "program wrote to meanwhile is kept and the repair fails (status 3), and a change of "
     "its mode, owner or attributes is carried over as it then is. No rename can compare "
     "and replace in one step, so a change in the last instant between that comparison "
     "and the replace, and writes by a program that still holds the old file open, are "
     "lost to the new file, as with every tool that replaces by rename."},
    {"{devices}",
     "The null device and /dev/full are written in place (a repair that breaks off leaves "
     "on them what reached them); every other device, block devices included, is refused. On "
     "Windows only the null device is, by its own name "
     "NUL, and any other name that the system reads as a device (nul.sfd, prn.sfd, COM1) "
     "is refused, as is a TARGET with a stream part (NAME:stream)."},
    {"{dash name}", "./-name"},
    {"{prompt}", "$ "},
    {"{sep}", "/"},
    {"{whole text}", "sfdfix --help, and man sfdfix"},
    {"{interrupts}", "Ctrl+C, or a TERM or HUP signal"},
    {"{interrupted end}",
     "killed by that signal, as interrupted programs do (in a shell, status 128 plus its "
     "number: 130 for Ctrl+C, 143 for TERM, 129 for HUP)"},
};
// The longest line that AppendWrapped makes from more than one word, its line break not counted. A
// line of exactly 80 is allowed here: at column 74 a word of five letters still fits, as 74 + 1 +
// 5 is 80, while with the 79 of Windows it would move to the next line.
constexpr size_t kWidth = 80;
#endif

// Kept apart from the body so that it goes out without wrapping, and its line breaks are the ones
// seen here. A new form of the command must therefore fit the screen by itself, counted with the
// filled-in options. Within these raw strings quotes and backslashes stand for themselves; only
// the closing bracket followed by the word help and a quote ends them.
constexpr char kUsage[] = R"help(Usage: sfdfix ORIGINAL DOWNSAMPLED TARGET
       sfdfix --batch [--jobs N] ORIGINALS DOWNSAMPLED TARGETS
       sfdfix --check FILE...
       sfdfix {help options}
       sfdfix --version
)help";

// Lines that start at the margin are prose, wrapped once the words are in; indented
// lines (the tables, the example) stay as they are.
constexpr char kBody[] = R"help(
Repairs a Sofdec movie (.sfd) that no longer plays on the Dreamcast since it was
downsampled. Writes TARGET from the first 12288 bytes of ORIGINAL followed by
DOWNSAMPLED from its byte 6144 to its end.

  ORIGINAL     the movie before downsampling; it must start with "S"
  DOWNSAMPLED  the downsampled movie
  TARGET       the repaired movie to write; a file of that name is replaced

TARGET is replaced only by a finished repair: the repair is written to a new file in
TARGET's folder ({new file} ".TARGET.sfdfix-XXXXXX"), which then takes TARGET's place in
one step. The new file is on the disk before that step, and the folder after it: when the
success line shows, the repaired movie is on the disk, and a crash of the system leaves
either the old TARGET or the whole repair.{on the disk} Every other end (a rejected
original, an error, an interrupt) leaves TARGET exactly as it was and removes the new
file. A write that fails on a disk with less room than the repair says how much was free
("the disk may be full"). A flush of the folder that fails after the replace ends with
status 7 and its own line: TARGET holds the whole repair, but the system could not
confirm it is on the disk. So TARGET's folder must be writable, with room
for the new file beside the old TARGET until the replace. The replace gives TARGET a new
file: a hard link to the old TARGET keeps the old bytes. {what the replace keeps} A
symbolic link to a file stays a link, and that file is replaced; a link that loops or
leads to nothing is refused. {devices}

{old target meanwhile} An input changed while it was read (its size, its
time or its change time, which no user can set: a chmod or a new link counts too, and a
rerun fixes it) fails the repair, as does an input that holds more than its size says (a
/proc file: not a plain file).

The paths are used exactly as given, relative ones from the current folder. Every
argument that starts with "-" is an option, up to a "--": all arguments after "--" are
paths. Name a file that starts with "-" after "--", or as {dash name}. A lone "-" is
refused: standard input and output are not supported.

With --batch, every movie of a folder: each file in DOWNSAMPLED whose name ends in ".sfd"
(any case) is repaired with its namesake in ORIGINALS to the file of the same name in
TARGETS. The namesake is the file of exactly that name, else the one whose name equals it
ignoring case. Subfolders are not entered unless --recursive. TARGETS is made if it is
missing (its parent
must exist). ORIGINALS, DOWNSAMPLED and TARGETS must be three different folders, whatever
paths name them. A line for each movie as it ends, then a total:

  {prompt}sfdfix --batch originals downsampled fixed
  ending.sfd: skipped: no original named ending.sfd
  intro.sfd: fixed
  logo.sfd: rejected: The SFD file its not correct.
  1 fixed, 1 rejected, 0 failed, 1 skipped

Before a repair writes anything, sfdfix says on standard error what shows that the
repaired movie will not play, a note each (with --batch, on the movie's line), and the
status stays that of the repair:
  - DOWNSAMPLED has no start code at its byte 6144 (00 00 01 and an id from
    BA to FF), so the repaired movie's body does not start with one: it is no
    Sofdec movie, or it was cut or made another way
  - DOWNSAMPLED does not start with "S" as its original does
  - DOWNSAMPLED is 6144 bytes or shorter: the repaired movie is a header alone
  - ORIGINAL is shorter than 12288 bytes: its header is padded with zeros
  - DOWNSAMPLED is larger than ORIGINAL: were the two swapped?
Two inputs of equal size get no note. Nor does a rejected original, or an input that
cannot be opened: the repair says why. With --strict a movie with a note is refused
instead: it is not written, its TARGET stays as it was, and it counts as rejected
(status 1), with its notes as the reason.

With --check, sfdfix reads each FILE, and each file of a folder named there whose name
ends in ".sfd" (any case; with --recursive, those of its subfolders too), writes nothing, and says in one
line a file whether it is a repaired movie that can play as far as its bytes show: it
starts with "S", holds the 12288 bytes of the header and more, and from byte 12288 on
is whole units of 2048 bytes, each starting with a start code (the last may be followed
by the end code 00 00 01 B9 alone). Otherwise the line names the first byte that is
not, and why; a file or folder that cannot be read is said on standard error:

  {prompt}sfdfix --check fixed
  fixed{sep}intro.sfd: ok: a header and 2114 units, then the end code
  fixed{sep}logo.sfd: bad at byte 0: it does not start with "S"

On a terminal{console} standard error shows, on one line rewritten in place and emptied
at the end, how many movies are done and which are being copied, then the bytes of all
the movies with the percent, the speed and the time left ("3 of 40 done; copying
intro.sfd; 1.2 GiB of 1.8 GiB, 66%, 25.3 MiB/s, 0:00:23 left"); a single repair shows the
bytes of its own target so. Through a pipe or into a file it shows nothing.

With --recursive (-r) the subfolders of DOWNSAMPLED are entered too: each movie is
matched with the file of the same relative path in ORIGINALS, each folder of that path
found by the same rule as a movie (its own name, else the one folder equal to it ignoring
case), and written to the same relative path in TARGETS, whose folders are made where a
movie needs them, with the modes a new folder gets. A link to a folder is not entered (as
find without -L), nor written through in TARGETS, a folder that leads back to one above
it stops the batch before anything is written (status 3), and each line names its movie
by its path from DOWNSAMPLED ("movies/extra/end.sfd: fixed").

Run again, alone or with --batch: with --update a TARGET that already holds exactly the
repair of its two inputs (the same size and the same bytes, read and never written) is
left as it is, with the line "TARGET: up to date"; with --no-clobber a TARGET that exists
is never replaced, as by cp -n, with the line "TARGET: kept: the target exists". Each has
status 0, and the total of a batch counts them (", 2 up to date" or ", 2 kept"). A TARGET
that another program makes just as the repair begins is kept too: that repair then
fails with status 3 and says why. With
--dry-run sfdfix opens and reads the inputs and checks each TARGET and its folder as the
repair would, prints every line that the same run without --dry-run would print, with the
same status, and writes, makes and removes nothing: no TARGET, no new file, no TARGETS
folder, no leftover cleared.

Options:
  --batch      repair every movie of the folder DOWNSAMPLED, as above
  -j, --jobs N with --batch: up to N repairs at a time (default 1); also -jN
               and --jobs=N
  --strict     refuse a movie that gets a note: it is not written (status 1)
  --check      check each FILE (or folder of .sfd files) as above
  -r, --recursive
               with --batch or --check: enter the subfolders too, as above
  --update     leave a TARGET that holds exactly its repair as it is
  --no-clobber never replace a TARGET that exists; not with --update
  --dry-run    print what the run would print, and write nothing
  -h           show a short usage of one screen and exit (it used to show
               this whole help)
  --help       show this help and exit{also /?}
  --version    show the version and exit

Exit status:
  0  the target was written and the repair succeeded, or was up to date or
     kept (--update, --no-clobber)
  1  the original was rejected; the target is left as it was; with --strict
     also a movie with a note; with --check a file that is not whole
  2  a wrong command line, or the same folder named twice with --batch
  3  a file could not be opened or created, or TARGET could not be replaced;
     with --batch also a folder that is missing or cannot be read, no movie at
     all, or a movie without original; with --check a file or folder that
     cannot be read, or a folder without a movie
  4  a read or write failed while copying; the target is left as it was
  5  an unexpected internal error
  6  sfdfix could not write its own output; each target is either complete or
     as it was
  7  TARGET was replaced by the whole repair, but the system could not confirm
     it is on the disk (its folder's flush failed): a crash may yet bring back
     the old TARGET, or none
With --check: the highest status of its files. With --batch: 0 when every movie was
fixed, else the highest status that any movie would have had alone. Interrupted
({interrupts}), sfdfix stops every repair, leaves their targets as they were, says how
many movies were done, and ends {interrupted end}. An interrupt that comes after the
last target was replaced stops nothing: sfdfix then ends as it would have without it,
with 0 when every repair succeeded.

When several hold, the first of these wins: an interrupt that stopped a repair or left a
movie unstarted; 6; the status of the repair, with --batch the highest of the movies'. A
wrong command line (2), and with --batch a folder that cannot be used (2 or 3), ends the
run before any repair starts or any line comes on standard output.
)help";

// What -h prints: one screen, as it stands (no wrapping), at most 24 lines.
constexpr char kShortHelp[] = R"help(Usage: sfdfix [OPTION]... ORIGINAL DOWNSAMPLED TARGET
       sfdfix --batch [-r] [--jobs N] [OPTION]... ORIGINALS DOWNSAMPLED TARGETS
       sfdfix --check [-r] FILE...
Repairs a downsampled Sofdec movie (.sfd) that no longer plays.

  ORIGINAL     the movie before downsampling; it must start with "S"
  DOWNSAMPLED  the downsampled movie (with --batch: its folder)
  TARGET       the repaired movie to write, replaced only by a finished repair
  ORIGINALS, TARGETS  with --batch: the originals' folder, the repairs' folder
  FILE         with --check: a repaired movie, or a folder of them

Options:
  --batch       repair every movie (.sfd) of the folder DOWNSAMPLED
  -j, --jobs N  with --batch: up to N repairs at a time (default 1)
  --strict      refuse a movie with a note (a repair that will not play)
  --check       say whether each FILE is a whole repaired movie; writes nothing
  -r, --recursive  with --batch or --check: enter the subfolders too
  --update, --no-clobber, --dry-run  run again: keep what is done, or only tell
  -h            show this short help; --help shows the whole text
  --version     show the version

Example: {prompt}sfdfix Movie.sfd "Movie small.sfd" "Movie fixed.sfd"

The whole text: {whole text}.
)help";

// Puts the words in for every key of the table, wherever and however often it occurs. The text is
// taken by value and changed in place, so the constant templates stay as they are. The entries are
// worked through in order: words that held the key of a later entry would be filled in turn, those
// that held an earlier key would not. No words in either table hold a key, so the order of the
// entries makes no difference at present.
std::string Filled(std::string text) {
  for (const Filling& filling : kSystemWords) {
    // The search goes on behind the words just put in, not at their start, so words that contained
    // their own key could not keep the loop running for ever. In "fixed{sep}intro.sfd" the key is
    // found at 5, one character replaces its five, and the search resumes at 6. With empty words
    // it resumes at the same place, where the text after the key now stands.
    for (size_t at = text.find(filling.key); at != std::string::npos;
         at = text.find(filling.key, at + filling.words.size()))
      text.replace(at, filling.key.size(), filling.words);
  }
  return text;
}

// Appends the words of `prose` as lines of at most kWidth, each line as full as the
// next word allows.
void AppendWrapped(std::string_view prose, std::string& out) {
  // How many characters the current line holds so far, 0 while it is still empty. Bytes are
  // counted as columns, which is right as long as the help text is plain ASCII; a letter of
  // several bytes would make its line break early.
  size_t column = 0;
  while (!prose.empty()) {
    // Without a further blank `end` is npos, and substr then takes all that is left as the last
    // word.
    const size_t end = prose.find(' ');
    const std::string_view word = prose.substr(0, end);
    // The last word needs a case of its own: npos + 1 wraps round to 0, so substr would hand back
    // the same prose and the loop would never end.
    prose = end == std::string_view::npos ? std::string_view() : prose.substr(end + 1);
    // Two blanks in a row, or one at the start, give an empty word. Skipping it leaves a single
    // blank between words, whatever the spacing in the template or in the filled-in words.
    if (word.empty()) continue;
    // The 1 is the blank that would go before the word. A break is made only on a line that
    // already holds something, so a word longer than the whole width gets a line to itself, uncut,
    // with no empty line before it.
    if (column > 0 && column + 1 + word.size() > kWidth) {
      out += '\n';
      column = 0;
    }
    // The blank is written only once the next word is known to fit, so no line starts or ends with
    // one.
    if (column > 0) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
  }
  // Closes the last line. Prose without a word adds nothing at all, not even a line break, which
  // lets Wrapped call this before each indented or empty line without checking for waiting prose.
  if (column > 0) out += '\n';
}

// The text with each run of lines that start at the margin joined and wrapped anew.
std::string Wrapped(std::string_view text) {
  std::string out;
  // The paragraph being gathered: margin lines wait here until an empty line, an indented line or
  // the end of the text shows that it is complete.
  std::string prose;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // As with the words above, npos must not reach the addition, or the last line would be read
    // again without end.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // The test for an empty line has to come first, since front() on an empty view is undefined.
    // Only a blank in the first place marks a line as indented. The text has been filled in by
    // now, so a line that begins with a key is judged by the words that replaced it: words
    // starting with a blank would take that line out of the wrapping.
    if (line.empty() || line.front() == ' ') {
      // The waiting paragraph goes out before the line that ended it, which keeps the order of the
      // text. It must then be cleared, or it would be printed again at the next such line.
      AppendWrapped(prose, out);
      prose.clear();
      // Empty lines pass through here too, and so keep paragraphs apart. The length of the line is
      // not checked: a table row that grows through its filled-in words is printed as long as it
      // is.
      out.append(line).append("\n");
    } else {
      // This blank stands for the line break that is dropped. Without it the last word of one line
      // and the first of the next would run together, "it was" and "downsampled" into "it
      // wasdownsampled".
      if (!prose.empty()) prose += ' ';
      prose.append(line);
    }
  }
  // A text that ends in prose has no later line to send it out. The body is such a text: after its
  // last line break nothing is left, the loop ends, and its closing paragraph is still waiting.
  AppendWrapped(prose, out);
  return out;
}

}  // namespace

std::string HelpText() {
  // The body starts with a line break, because its raw string opens at the end of a line. Wrapped
  // copies that as an empty line, which parts the usage from the description. The view that
  // Wrapped receives is of a temporary string, which lives until this whole expression is done,
  // and the result is a copy.
  return Filled(kUsage) + Wrapped(Filled(kBody));
}

std::string ShortHelpText() {
  // Not wrapped, so each template line must fit the screen together with its filled-in words, and
  // the words for the keys used there must not hold line breaks, or the text would outgrow its one
  // screen.
  return Filled(kShortHelp);
}
