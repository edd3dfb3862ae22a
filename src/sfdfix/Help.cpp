#include "src/sfdfix/Help.h"

#include <string_view>

namespace {

// A {key} of the text below and the words that take its place.
struct Filling {
  std::string_view key;
  std::string_view words;
};

#ifdef _WIN32
constexpr Filling kSystemWords[] = {
    {"{help options}", "--help | -h | /?"},
    {"{also /?}", "; also /?"},
    {"{console}", " (a console)"},
    {"{new file}", "hidden as"},
    {"{on the disk}", ""},
    {"{what the replace keeps}",
     "The old file's ACL and alternate data streams are not carried over: the new file has "
     "the permissions that its folder gives."},
    {"{devices}",
     "The null device is written in place, by its own name NUL; any other name that the "
     "system reads as a device (nul.sfd, prn.sfd, COM1) is refused."},
    {"{dash name}", ".\\-name"},
    {"{prompt}", "C:\\Movies>"},
    {"{interrupts}", "Ctrl+C, Ctrl+Break, or its console window closed"},
    {"{interrupted end}",
     "with status 0xC000013A, as interrupted programs do (-1073741510 in %ERRORLEVEL%)"},
};
// A console moves to the next row once a row is full, so a line as wide as the console
// would leave an empty row after it.
constexpr size_t kWidth = 79;
#else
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
     "extended attributes as they are at the replace; capabilities and trusted.* "
     "attributes are kept only when root repairs. A TARGET of another user whose owner "
     "could not be kept is refused before any work: run sfdfix as that user or as root, "
     "or remove the file first. On Windows the old file's ACL and alternate data streams "
     "are not carried over."},
    {"{devices}",
     "The null device and /dev/full are written in place (a repair that breaks off leaves "
     "on them what reached them); every other device, block devices included, is refused. On "
     "Windows only the null device is, by its own name "
     "NUL, and any other name that the system reads as a device (nul.sfd, prn.sfd, COM1) "
     "is refused."},
    {"{dash name}", "./-name"},
    {"{prompt}", "$ "},
    {"{interrupts}", "Ctrl+C, or a TERM or HUP signal"},
    {"{interrupted end}",
     "killed by that signal, as interrupted programs do (in a shell, status 128 plus its "
     "number: 130 for Ctrl+C, 143 for TERM, 129 for HUP)"},
};
constexpr size_t kWidth = 80;
#endif

constexpr char kUsage[] = R"help(Usage: sfdfix ORIGINAL DOWNSAMPLED TARGET
       sfdfix --batch [--jobs N] ORIGINALS DOWNSAMPLED TARGETS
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
original, an error, an interrupt) leaves TARGET
exactly as it was and removes the new file. So TARGET's folder must be writable, with room
for the new file beside the old TARGET until the replace. The replace gives TARGET a new
file: a hard link to the old TARGET keeps the old bytes. {what the replace keeps} A
symbolic link to a file stays a link, and that file is replaced; a link that loops or
leads to nothing is refused. {devices}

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
status 0, and the total of a batch counts them (", 2 up to date" or ", 2 kept"). With
--dry-run sfdfix opens and reads the inputs and checks each TARGET and its folder as the
repair would, prints every line that the same run without --dry-run would print, with the
same status, and writes, makes and removes nothing: no TARGET, no new file, no TARGETS
folder, no leftover cleared.

Options:
  --batch      repair every movie of the folder DOWNSAMPLED, as above
  -j, --jobs N with --batch: up to N repairs at a time (default 1); also -jN
               and --jobs=N
  -r, --recursive
               with --batch: enter the subfolders of DOWNSAMPLED too, as above
  --update     leave a TARGET that holds exactly its repair as it is
  --no-clobber never replace a TARGET that exists; not with --update
  --dry-run    print what the run would print, and write nothing
  -h, --help   show this help and exit{also /?}
  --version    show the version and exit

Exit status:
  0  the target was written and the repair succeeded, or was up to date or
     kept (--update, --no-clobber)
  1  the original was rejected; the target is left as it was
  2  a wrong command line, or the same folder named twice with --batch
  3  a file could not be opened or created, or TARGET could not be replaced;
     with --batch also a folder that is missing or cannot be read, no movie at
     all, or a movie without original
  4  a read or write failed while copying; the target is left as it was
  5  an unexpected internal error
  6  sfdfix could not write its own output; each target is either complete or
     as it was
With --batch: 0 when every movie was fixed, else the highest status that any movie would
have had alone. Interrupted ({interrupts}), sfdfix stops every repair, leaves their
targets as they were, says how many movies were done, and ends {interrupted end}. An
interrupt that comes after the last target was replaced stops nothing: sfdfix then ends
as it would have without it, with 0 when every repair succeeded.

When several hold, the first of these wins: an interrupt that stopped a repair or left a
movie unstarted; 6; the status of the repair, with --batch the highest of the movies'. A
wrong command line (2), and with --batch a folder that cannot be used (2 or 3), ends the
run before any repair starts or any line comes on standard output.
)help";

std::string Filled(std::string text) {
  for (const Filling& filling : kSystemWords) {
    for (size_t at = text.find(filling.key); at != std::string::npos;
         at = text.find(filling.key, at + filling.words.size()))
      text.replace(at, filling.key.size(), filling.words);
  }
  return text;
}

// Appends the words of `prose` as lines of at most kWidth, each line as full as the
// next word allows.
void AppendWrapped(std::string_view prose, std::string& out) {
  size_t column = 0;
  while (!prose.empty()) {
    const size_t end = prose.find(' ');
    const std::string_view word = prose.substr(0, end);
    prose = end == std::string_view::npos ? std::string_view() : prose.substr(end + 1);
    if (word.empty()) continue;
    if (column > 0 && column + 1 + word.size() > kWidth) {
      out += '\n';
      column = 0;
    }
    if (column > 0) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
  }
  if (column > 0) out += '\n';
}

// The text with each run of lines that start at the margin joined and wrapped anew.
std::string Wrapped(std::string_view text) {
  std::string out;
  std::string prose;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == ' ') {
      AppendWrapped(prose, out);
      prose.clear();
      out.append(line).append("\n");
    } else {
      if (!prose.empty()) prose += ' ';
      prose.append(line);
    }
  }
  AppendWrapped(prose, out);
  return out;
}

}  // namespace

std::string HelpText() {
  return Filled(kUsage) + Wrapped(Filled(kBody));
}
