#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "cli/ChildProcess.h"
#include "platform/system/Descriptor_posix.h"

namespace {

struct Pipe {
  Descriptor read;
  Descriptor write;
};

void MakePipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pipe.read.Reset(fds[0]);
  pipe.write.Reset(fds[1]);
}

// A pseudo-terminal in place of a pipe: the child writes to its terminal end, the
// test reads what a terminal would show from the other.
void MakeTerminal(Pipe& pipe) {
  pipe.read.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (pipe.read.Get() < 0 || ::grantpt(pipe.read.Get()) != 0 || ::unlockpt(pipe.read.Get()) != 0)
    throw std::runtime_error("no pseudo-terminal");
  pipe.write.Reset(::open(::ptsname(pipe.read.Get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (pipe.write.Get() < 0) throw std::runtime_error("cannot open the pseudo-terminal");
}

// Only async-signal-safe calls between fork and exec: the test may have threads.
[[noreturn]] void StartInChild(char* const* argv, const ChildOptions& options, int in, int out,
                               int err) {
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
  // What a shell gives a program: the default for SIGPIPE, whatever the test has.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &byDefault, nullptr);
  if (!options.workingDir.empty() && ::chdir(options.workingDir.c_str()) != 0) ::_exit(127);
  if (options.fileSizeLimit >= 0) {
    // A write past the limit then fails with EFBIG instead of killing the child.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, nullptr);
    const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                       static_cast<rlim_t>(options.fileSizeLimit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
  }
  ::execv(argv[0], argv);
  ::_exit(127);
}

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const ChildOptions& options) {
  std::vector<std::string> strings{program};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  Descriptor devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  Pipe out, err;
  MakePipe(out);
  if (options.stderrTerminal)
    MakeTerminal(err);
  else
    MakePipe(err);
  // A reader gone before the first line: every write to the pipe then fails at once.
  if (options.stdoutReaderGone) out.read.Reset();
  if (!options.stdoutFile.empty()) {
    out.read.Reset();
    out.write.Reset(::open(options.stdoutFile.c_str(), O_WRONLY | O_CLOEXEC));
    if (out.write.Get() < 0) throw std::runtime_error("cannot open " + options.stdoutFile);
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) StartInChild(argv.data(), options, devNull.Get(), out.write.Get(), err.write.Get());
  out.write.Reset();
  err.write.Reset();

  // Both pipes at once, so a child that fills one never blocks on it.
  ChildResult result;
  pollfd fds[2] = {{out.read.Get(), POLLIN, 0}, {err.read.Get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = out.read.Get() < 0 ? 1 : 2;
  bool interrupted = false;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
        const std::string& watched = options.interruptOnErr ? result.err : result.out;
        if (!interrupted && !options.interruptWhen.empty() &&
            watched.find(options.interruptWhen) != std::string::npos) {
          if (options.actInstead) {
            options.actInstead();
          } else {
            ::kill(pid, options.interruptByKill ? SIGKILL : options.interruptSignal);
          }
          result.interruptDelivered = true;
          interrupted = true;
        }
      } else if (got == 0 || errno != EINTR) {
        // A terminal whose other end is closed answers EIO: the end, as for a pipe.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}
