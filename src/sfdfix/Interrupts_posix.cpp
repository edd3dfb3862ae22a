// Interrupts on POSIX: the signals are blocked in every thread and read from a
// signalfd by a thread of their own, so no handler runs and nothing is global. A
// signal that is ignored at the start (nohup, `trap '' INT`) is left out: the kernel
// queues a blocked signal even when it is ignored, and the signalfd would read it.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "platform/system/Descriptor_posix.h"
#include "platform/threads/Thread.h"
#include "src/sfdfix/Interrupts.h"

namespace {

sigset_t InterruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&signals, signal);
  }
  return signals;
}

}  // namespace

struct Interrupts::Watch {
  sigset_t signals = InterruptSignals();
  std::optional<Descriptor> signalFd;
  std::optional<Descriptor> quitFd;  // written to when the watch should end
  std::optional<JoinableThread> thread;

  // Waits for the first interrupt, or for the end of the watch. Later signals stay
  // pending, blocked, until EndInterrupted: a second Ctrl+C does not cut the cleanup
  // short.
  void Run(std::atomic<int>& which) {
    pollfd fds[2] = {{signalFd->Get(), POLLIN, 0}, {quitFd->Get(), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      signalfd_siginfo info{};
      if (::read(signalFd->Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        which.store(static_cast<int>(info.ssi_signo), std::memory_order_relaxed);
        return;
      }
    }
  }
};

Interrupts::Interrupts() : watch_(std::make_unique<Watch>()) {
  Watch& watch = *watch_;
  sigset_t previous{};
  if (const int error = ::pthread_sigmask(SIG_BLOCK, &watch.signals, &previous); error != 0)
    throw std::system_error(error, std::generic_category(), "Cannot block the signals");
  watch.signalFd.emplace(::signalfd(-1, &watch.signals, SFD_CLOEXEC));
  watch.quitFd.emplace(::eventfd(0, EFD_CLOEXEC));
  if (watch.signalFd->Get() < 0 || watch.quitFd->Get() < 0) {
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw std::system_error(error, std::generic_category(), "Cannot watch the signals");
  }
  try {
    watch.thread.emplace([this] { watch_->Run(which_); });
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
}

Interrupts::~Interrupts() {
  const uint64_t one = 1;
  if (::write(watch_->quitFd->Get(), &one, sizeof one) < 0) {
    // An eventfd takes this write; if it could not, the thread ends with its signal.
  }
  watch_->thread.reset();
  // The signals stay blocked: one that comes now, with the work over, goes with the
  // process's exit and cannot turn a finished run into an interrupted one. After an
  // interrupt, EndInterrupted raises it.
}

void EndInterrupted(int which) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  ::sigaction(which, &byDefault, nullptr);
  sigset_t signal;
  sigemptyset(&signal);
  sigaddset(&signal, which);
  ::raise(which);
  ::pthread_sigmask(SIG_UNBLOCK, &signal, nullptr);
  // A signal whose default is not to end the program (none of ours) ends it here.
  std::_Exit(128 + which);
}
