// A thread that owns itself: created running, it runs Execute once and then frees
// its object. Nobody keeps a reference to it and nobody waits for it.
#pragma once

#include <memory>
#include <utility>

class TThread {
 public:
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread() = default;

  // Makes a T from `args` and starts its Execute on a new thread at once. An
  // exception that escapes Execute is shown in the error box (ErrorBox.h) on that
  // thread; then the thread deletes the object.
  template <class T, class... Args>
  static void Create(Args&&... args) {
    Start(std::unique_ptr<TThread>(new T(std::forward<Args>(args)...)));
  }

 protected:
  TThread() = default;
  virtual void Execute() = 0;

 private:
  static void Start(std::unique_ptr<TThread> thread);
  static void Run(TThread& thread) noexcept;
};
