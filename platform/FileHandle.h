// An open file of the operating system, owned and move-only. The Win32 and POSIX
// halves live in win32/ and posix/; both hold the file unshared: while it is open,
// every other open of the same file fails.
#pragma once

#include <cstdint>
#include <string>

class FileHandle {
 public:
  enum class Mode {
    ReadExclusive,    // an existing file, read only
    CreateExclusive,  // created or emptied, read and write
  };

  // Throws EFOpenError (ReadExclusive) or EFCreateError (CreateExclusive), with the
  // system's error code. Creating over a file that someone holds fails without
  // changing that file. A file that would keep a read or a write waiting for ever (a
  // pipe; on Windows any character device but the null device: a console, a serial
  // port, a printer) is refused the same way.
  static FileHandle Open(const std::string& path, Mode mode);

  FileHandle() noexcept = default;
  FileHandle(FileHandle&& other) noexcept : native_(other.native_), error_(other.error_) {
    other.native_ = kInvalid;
  }
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      Close();
      native_ = other.native_;
      error_ = other.error_;
      other.native_ = kInvalid;
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Close(); }

  bool IsOpen() const noexcept { return native_ != kInvalid; }
  void Close() noexcept;

  // Reads up to `count` bytes at the current position; fewer only at the end of the
  // file or on an error. Returns the number read, -1 on an error.
  int64_t Read(void* buffer, int64_t count) noexcept;
  // Writes `count` bytes; returns the number written, fewer (or -1) on an error.
  int64_t Write(const void* buffer, int64_t count) noexcept;
  // Moves to an absolute position; false on an error.
  bool Seek(int64_t position) noexcept;
  // The file's size in bytes, -1 on an error.
  int64_t Size() const noexcept;
  // The system's code of the last Read or Write that failed; 0 while none did.
  int LastError() const noexcept { return error_; }

 private:
  // A POSIX descriptor or a Win32 HANDLE; both use -1 for "none".
  static constexpr intptr_t kInvalid = -1;
  explicit FileHandle(intptr_t native) noexcept : native_(native) {}

  // The platform halves: one system call each, on an open file. A read returns the
  // count it moved, 0 at the end; a write the count it stored, 0 when nothing more
  // fits. Both return -1 on an error, with the system's code in `error`. Close releases
  // the file and any hold on it.
  static int64_t ReadOnce(intptr_t native, void* buffer, int64_t count, int& error) noexcept;
  static int64_t WriteOnce(intptr_t native, const void* buffer, int64_t count, int& error) noexcept;
  static void CloseNative(intptr_t native) noexcept;
  // The code a write that stores nothing stands for: the disk is full.
  static const int kDiskFull;

  intptr_t native_ = kInvalid;
  int error_ = 0;
};
