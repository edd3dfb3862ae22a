// The loops over the system's calls, the same on both systems: a read or a write goes
// on until all of it is done, the file ends or the system refuses.
#include "platform/files/FileHandle.h"

#ifdef PALVORIN_FAULT_INJECTION
// Fault-injection test builds only: the test program defines these to fail a read, or
// one system call of a write, the way a failing disk would. Each returns true when it
// has answered the call itself, with the count in `result`.
bool InjectReadFault(intptr_t native, void* buffer, int64_t count, int64_t* result) noexcept;
bool InjectWriteFault(intptr_t native, const void* buffer, int64_t count, int64_t* result) noexcept;
#endif

void FileHandle::Close() noexcept {
  if (native_ != kInvalid) {
    CloseNative(native_);
    native_ = kInvalid;
  }
}

int64_t FileHandle::Read(void* buffer, int64_t count) noexcept {
#ifdef PALVORIN_FAULT_INJECTION
  if (int64_t injected = 0; InjectReadFault(native_, buffer, count, &injected)) return injected;
#endif
  auto* bytes = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t got = ReadOnce(native_, bytes + done, count - done, error_);
    if (got < 0) return done > 0 ? done : -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

int64_t FileHandle::Write(const void* buffer, int64_t count) noexcept {
  const auto* bytes = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    int64_t put = 0;
#ifdef PALVORIN_FAULT_INJECTION
    if (!InjectWriteFault(native_, bytes + done, count - done, &put))
#endif
      put = WriteOnce(native_, bytes + done, count - done, error_);
    // A write that stores nothing would store nothing again: the disk is full.
    if (put <= 0) {
      if (put == 0) error_ = kDiskFull;
      return done > 0 ? done : -1;
    }
    done += put;
  }
  return done;
}
