// An open file of the operating system, owned and move-only. The Win32 and POSIX
// halves are FileHandle_win.cpp and FileHandle_posix.cpp; both hold the file unshared:
// while it is open, every other open of the same file fails.
#pragma once

#include <cstdint>
#include <string>

class FileHandle {
 public:
  // Opens an existing file for reading, held unshared. Throws EFOpenError with the
  // system's error code. A file that would keep a read waiting for ever, or that is no
  // file (a pipe, a folder, and any character device but the null device: a console,
  // a serial port, /dev/zero), is refused the same way, and so is a name that the
  // system reads as a device though it is not the null device's own name ("nul.sfd").
  // Targets are written through TargetFile.
  static FileHandle OpenInput(const std::string& path);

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

  // What shows that another program wrote to the file: which file it is, its size, the
  // time its bytes last changed, and the time anything of it last changed (the change
  // time, which no user can set: an mtime put back is still seen). Equal states mean it
  // was left alone in between; a change of its metadata (a chmod, a rename, a new link)
  // counts too, which costs a rerun.
  struct State {
    uint64_t volume = 0;
    uint64_t index = 0;
    int64_t size = -1;
    int64_t changed = 0;
    int64_t metadataChanged = 0;
    bool operator==(const State& other) const noexcept {
      return volume == other.volume && index == other.index && size == other.size &&
             changed == other.changed && metadataChanged == other.metadataChanged;
    }
  };
  State CurrentState() const noexcept;

 private:
  // A target's new file is made and named by the system's own calls.
  friend class TargetFile;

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
