// Runs a program as a child process with its standard output and standard error
// caught, the way a shell or a script would run sfdfix.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ChildResult {
  int status = -1;                  // the exit status; -1 if the child did not exit normally
  int signal = 0;                   // POSIX: the signal that ended the child, if one did
  bool interruptDelivered = false;  // Windows: the Ctrl+C reached the child's console
  bool hung = false;                // Windows: ended by force after `timeoutMs`
  std::string out;
  std::string err;
};

struct ChildOptions {
  std::string workingDir;         // UTF-8; empty for the test's own
  int64_t fileSizeLimit = -1;     // POSIX only: the largest file the child may write
  bool stdoutReaderGone = false;  // nobody reads standard output (`| head -0`)
  bool stderrTerminal = false;    // POSIX only: standard error is a terminal the test reads
  // Once standard output (with `interruptOnErr`, standard error) holds this text, the
  // child is interrupted: on POSIX with `interruptSignal`, on Windows with a Ctrl+C on
  // its console.
  std::string interruptWhen;
  int interruptSignal = 0;
  // Ends the child at once at that point instead, as a kill does: SIGKILL on POSIX,
  // TerminateProcess on Windows.
  bool interruptByKill = false;
  // Or does this at that point instead, as another program would, and lets the child
  // go on.
  std::function<void()> actInstead;
  // Windows only: a child still running after this many milliseconds is ended by
  // force and reported as hung; 0 waits for ever.
  unsigned long timeoutMs = 0;
  bool interruptOnErr = false;
  // Standard output goes to this existing file, as `> FILE` sends it, in place of a
  // pipe: kFullDevice, say.
  std::string stdoutFile;
};

// `program` and `args` are UTF-8 (on POSIX, any bytes). Standard input is empty.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const ChildOptions& options = {});
