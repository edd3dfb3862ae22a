// The interrupts that end sfdfix early: SIGINT, SIGTERM and SIGHUP on POSIX; Ctrl+C,
// Ctrl+Break and closing the console window on Windows. While an Interrupts lives,
// an interrupt only marks it as requested: the repairs see that between two blocks,
// stop, and remove their new files; once every thread is joined, the program ends as
// its platform expects, through EndInterrupted, unless the interrupt came too late to
// change anything (after the last replace). Once it has ended, an interrupt is let go
// with the process's exit. An interrupt that the process was told to ignore when it
// started stays ignored. Halves: Interrupts_posix.cpp and Interrupts_win.cpp.
#pragma once

#include <atomic>
#include <memory>

class Interrupts {
 public:
  // Made before any other thread starts: on POSIX the signals are blocked here, and
  // every thread started later inherits that. Throws std::system_error.
  Interrupts();
  ~Interrupts();
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

  bool Requested() const noexcept { return which_.load(std::memory_order_relaxed) != 0; }
  // What came: the signal's number on POSIX, 1 on Windows; 0 while nothing did.
  int Which() const noexcept { return which_.load(std::memory_order_relaxed); }

 private:
  struct Watch;  // the platform's waiting for an interrupt, on a thread of its own
  std::atomic<int> which_{0};
  std::unique_ptr<Watch> watch_;
};

// Ends an interrupted program: on POSIX with the default action of the signal, raised
// again, so that a shell loop around sfdfix stops too; on Windows with
// STATUS_CONTROL_C_EXIT. `which` is what Interrupts::Which() said.
[[noreturn]] void EndInterrupted(int which);
