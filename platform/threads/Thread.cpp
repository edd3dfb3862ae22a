#include "platform/threads/Thread.h"

#include <exception>

#include "platform/errors/ErrorBox.h"

void TThread::Start(std::unique_ptr<TThread> thread) {
  // Nobody waits for the thread: its handle is released at once, and the thread
  // frees its object. If it cannot start, the object is freed here.
  const uintptr_t native = native_thread::Start(&TThread::Run, thread.get());
  thread.release();
  native_thread::Release(native);
}

void TThread::Run(void* argument) noexcept {
  const std::unique_ptr<TThread> thread(static_cast<TThread*>(argument));
  try {
    thread->Execute();
  } catch (...) {
    ShowEscapedError();
  }
}

JoinableThread::JoinableThread(std::function<void()> body)
    : state_(std::make_unique<State>(State{std::move(body), nullptr})) {
  native_ = native_thread::Start(&JoinableThread::Run, state_.get());
}

JoinableThread& JoinableThread::operator=(JoinableThread&& other) noexcept {
  if (this != &other) {
    Wait();
    native_ = std::exchange(other.native_, kNone);
    state_ = std::move(other.state_);
  }
  return *this;
}

void JoinableThread::Run(void* argument) noexcept {
  State& state = *static_cast<State*>(argument);
  try {
    state.body();
  } catch (...) {
    state.escaped = std::current_exception();
  }
}

void JoinableThread::Wait() noexcept {
  if (native_ == kNone) return;
  native_thread::Join(std::exchange(native_, kNone));
}

void JoinableThread::Join() {
  Wait();
  if (state_ && state_->escaped) std::rethrow_exception(std::exchange(state_->escaped, nullptr));
}
