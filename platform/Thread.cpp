#include "platform/Thread.h"

#include <exception>
#include <thread>

#include "platform/ErrorBox.h"
#include "platform/Exceptions.h"

void TThread::Start(std::unique_ptr<TThread> thread) {
  // If the thread cannot start, the object is freed here and the error propagates.
  std::thread([self = std::move(thread)]() mutable {
    Run(*self);
    self.reset();
  }).detach();
}

void TThread::Run(TThread& thread) noexcept {
  try {
    thread.Execute();
  } catch (const Exception& error) {
    ShowErrorBox(error);
  } catch (const std::exception& error) {
    ShowErrorBox(Exception(error.what()));
  } catch (...) {
    ShowErrorBox(Exception("Unknown error"));
  }
}
