// The hooks of the test build of sfdfix (never shipped): names that make a repair
// fail as nothing foreseen would, and a slow disk for the interrupt tests.
//   a file name holding "throw-here": its open throws a plain C++ exception;
//   "crash-here": its open makes an access violation;
//   "slow": from its open on, every read of the file system takes 20 ms;
//   "gated": from its open on, every read waits while a file named "gate" is in the
//   working folder (for at most a minute), so that a test can hold runs mid-repair,
//   each with its new file made, and let them go at once; where a file named
//   "gate-tells" is there too, a read that waits makes "at-the-gate" first;
//   "hidden-first": from its open on, a target's new file has a hidden name from the
//   start, as on a file system without O_TMPFILE;
//   "flush-fails": from its open on, the flush of a finished new file fails with the
//   system's code for an I/O error, as a failing disk's would;
//   POSIX: the writeout of a target's bytes is never started early (WriteoutHinted):
//   they reach the disk only by the replace's flush, as a crash test needs;
//   POSIX: "its-flush-breaks": the flush of the one new file whose own name holds it
//   fails so (a name the new file has only when it is hidden: "hidden-first" too);
//   "folder-sync-fails": from its open on, the flush of the target's folder after the
//   replace fails so;
//   POSIX: "cut-short" and "grows": at its first read, a movie of 1 MiB or more of that
//   name is cut to half its size, or a block is added at its end, as another program
//   that writes to it would do.
// The gate and the other program leave alone reads of a few bytes: those are sfdfix's
// glance at a movie for its notes, before the repair starts.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/files/FileStream.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "platform/system/Descriptor_posix.h"
#endif

namespace {

std::atomic<bool> slow{false};
std::atomic<bool> gated{false};
std::atomic<bool> hiddenFirst{false};
std::atomic<bool> flushFails{false};
// Reads shorter than this are the notes' glance at a movie, not the repair's.
constexpr int64_t kGlimpse = 16;
std::atomic<bool> folderFlushFails{false};

#ifndef _WIN32
// Another program that writes to a movie of 1 MiB or more whose name holds "cut-short"
// or "grows", at the first read of it, once for each name opened.
struct Meddling {
  std::mutex mutex;
  bool cut = false;
  bool grow = false;
};
Meddling meddling;

void Meddle(intptr_t native) {
  std::lock_guard<std::mutex> lock(meddling.mutex);
  if (!meddling.cut && !meddling.grow) return;
  const int fd = static_cast<int>(native);
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
  struct stat info {};
  if (length <= 0 || ::fstat(fd, &info) != 0 || info.st_size < (1 << 20)) return;
  const std::string name(path, static_cast<size_t>(length));
  const std::string base = name.substr(name.rfind('/') + 1);
  if (meddling.cut && base.find("cut-short") != std::string::npos) {
    meddling.cut = false;
    if (::truncate(name.c_str(), info.st_size / 2) != 0) std::abort();
  } else if (meddling.grow && base.find("grows") != std::string::npos) {
    meddling.grow = false;
    const Descriptor writer(::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    const char block[4096] = {};
    if (!writer.Valid() ||
        ::write(writer.Get(), block, sizeof block) != static_cast<ssize_t>(sizeof block))
      std::abort();
  }
}
#endif

}  // namespace

void BeforeStreamOpen(const std::string& fileName) {
  if (fileName.find("throw-here") != std::string::npos) throw std::runtime_error("injected fault");
  if (fileName.find("crash-here") != std::string::npos) {
    int* volatile nowhere = nullptr;
    *nowhere = 1;
  }
  if (fileName.find("slow") != std::string::npos) slow = true;
  if (fileName.find("gated") != std::string::npos) gated = true;
  if (fileName.find("hidden-first") != std::string::npos) hiddenFirst = true;
  if (fileName.find("flush-fails") != std::string::npos) flushFails = true;
  if (fileName.find("folder-sync-fails") != std::string::npos) folderFlushFails = true;
#ifndef _WIN32
  std::lock_guard<std::mutex> lock(meddling.mutex);
  if (fileName.find("cut-short") != std::string::npos) meddling.cut = true;
  if (fileName.find("grows") != std::string::npos) meddling.grow = true;
#endif
}

bool UnnamedNewFilesAllowed() {
  return !hiddenFirst;
}

bool ReplaceFlushes() {
  return true;
}

// The writeout hint is off in this build: a new file's bytes reach the disk only by
// its flush, so that the crash tests fail where the flush is missing.
bool WriteoutHinted() {
  return false;
}

int32_t StreamBufferSize(StreamMode, int32_t standard) {
  return standard;
}

bool InjectWriteFault(intptr_t, const void*, int64_t, int64_t*) noexcept {
  return false;
}

int InjectFlushFault(intptr_t native) noexcept {
#ifndef _WIN32
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(native);
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
  if (length > 0 &&
      std::string(path, static_cast<size_t>(length)).find("its-flush-breaks") != std::string::npos)
    return EIO;
#else
  static_cast<void>(native);
#endif
  if (!flushFails) return 0;
#ifdef _WIN32
  return ERROR_IO_DEVICE;
#else
  return EIO;
#endif
}

int InjectFolderFlushFault() noexcept {
  if (!folderFlushFails) return 0;
#ifdef _WIN32
  return ERROR_IO_DEVICE;
#else
  return EIO;
#endif
}

bool InjectReadFault(intptr_t native, void*, int64_t count, int64_t* /*result*/) noexcept {
  if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The few bytes sfdfix reads for its notes before a repair starts pass as they are:
  // the gate and the other program stand for what happens during the copy.
  if (count < kGlimpse) return false;
  if (gated && std::filesystem::exists("gate") && std::filesystem::exists("gate-tells"))
    std::ofstream("at-the-gate").close();
  for (int waited = 0; gated && waited < 6000 && std::filesystem::exists("gate"); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
#ifndef _WIN32
  Meddle(native);
#else
  static_cast<void>(native);
#endif
  return false;
}
