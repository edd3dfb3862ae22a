// Threads of our own, started as the system's native threads: a self-owning TThread
// that nobody waits for, and a JoinableThread that its starter always waits for.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

// A thread that owns itself: created running, it runs Execute once and then frees
// its object. Nobody keeps a reference to it and nobody waits for it.
class TThread {
 public:
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread() = default;

  // Makes a T from `args` and starts its Execute on a new thread at once. An
  // exception that escapes Execute is shown in the error box (errors/ErrorBox.h) on that
  // thread; then the thread deletes the object. Throws std::system_error, with the
  // object freed, when no thread can be started.
  template <class T, class... Args>
  static void Create(Args&&... args) {
    Start(std::unique_ptr<TThread>(new T(std::forward<Args>(args)...)));
  }

 protected:
  TThread() = default;
  virtual void Execute() = 0;

 private:
  static void Start(std::unique_ptr<TThread> thread);
  static void Run(void* thread) noexcept;
};

// A thread that its starter waits for: the constructor starts `body`, and Join() or
// the destructor waits for its end, so it never outlives its owner.
class JoinableThread {
 public:
  // Throws std::system_error when no thread can be started.
  explicit JoinableThread(std::function<void()> body);
  JoinableThread(JoinableThread&& other) noexcept
      : native_(std::exchange(other.native_, kNone)), state_(std::move(other.state_)) {}
  JoinableThread& operator=(JoinableThread&& other) noexcept;
  JoinableThread(const JoinableThread&) = delete;
  JoinableThread& operator=(const JoinableThread&) = delete;
  // Waits for the thread; an exception that escaped its body is dropped here.
  ~JoinableThread() { Wait(); }

  // Waits for the thread to end, then rethrows whatever escaped its body.
  void Join();

 private:
  struct State {
    std::function<void()> body;
    std::exception_ptr escaped;
  };
  static void Run(void* state) noexcept;
  void Wait() noexcept;

  // A Win32 thread handle or a pthread_t; kNone once joined or moved from.
  static constexpr uintptr_t kNone = 0;
  uintptr_t native_ = kNone;
  std::unique_ptr<State> state_;
};

// The system's own thread start, join and release, in Thread_win.cpp and
// Thread_posix.cpp. `entry` runs on the new thread with `argument`. Start throws
// std::system_error.
namespace native_thread {
using Entry = void (*)(void*) noexcept;
uintptr_t Start(Entry entry, void* argument);
void Join(uintptr_t thread) noexcept;
void Release(uintptr_t thread) noexcept;
}  // namespace native_thread
