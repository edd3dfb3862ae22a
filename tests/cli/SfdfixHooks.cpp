// The hooks of the test build of sfdfix (never shipped): names that make a repair
// fail as nothing foreseen would, and a slow disk for the interrupt tests.
//   a file name holding "throw-here": its open throws a plain C++ exception;
//   "crash-here": its open makes an access violation;
//   "slow": from its open on, every read of the file system takes 20 ms;
//   "hidden-first": from its open on, a target's new file has a hidden name from the
//   start, as on a file system without O_TMPFILE.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/FileStream.h"

namespace {

std::atomic<bool> slow{false};
std::atomic<bool> hiddenFirst{false};

}  // namespace

void BeforeStreamOpen(const std::string& fileName) {
  if (fileName.find("throw-here") != std::string::npos) throw std::runtime_error("injected fault");
  if (fileName.find("crash-here") != std::string::npos) {
    int* volatile nowhere = nullptr;
    *nowhere = 1;
  }
  if (fileName.find("slow") != std::string::npos) slow = true;
  if (fileName.find("hidden-first") != std::string::npos) hiddenFirst = true;
}

bool UnnamedNewFilesAllowed() {
  return !hiddenFirst;
}

int32_t StreamBufferSize(StreamMode, int32_t standard) {
  return standard;
}

bool InjectWriteFault(intptr_t, const void*, int64_t, int64_t*) noexcept {
  return false;
}

bool InjectReadFault(intptr_t, void*, int64_t, int64_t*) noexcept {
  if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return false;
}
