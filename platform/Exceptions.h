// Exceptions raised by the platform layer. Each knows its class name, which the
// "Application Error" box shows, and the code position where it was raised: the base
// constructor takes its caller's address, so the derived constructors are always
// inlined into the code that raises.
#pragma once

#include <exception>
#include <string>
#include <utility>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message);

  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  virtual const char* ClassName() const noexcept { return "Exception"; }
  // Code address of the raise, shown in the error box; not stable across builds.
  const void* Address() const noexcept { return address_; }

 private:
  std::string message_;
  const void* address_;
};

// Errors of a file stream; the message names the file.
class EStreamError : public Exception {
 public:
  [[gnu::always_inline]] explicit EStreamError(std::string message)
      : Exception(std::move(message)) {}
  const char* ClassName() const noexcept override { return "EStreamError"; }
};

class EFOpenError : public EStreamError {
 public:
  [[gnu::always_inline]] explicit EFOpenError(const std::string& fileName)
      : EStreamError("Cannot open file " + fileName) {}
  const char* ClassName() const noexcept override { return "EFOpenError"; }
};

class EFCreateError : public EStreamError {
 public:
  [[gnu::always_inline]] explicit EFCreateError(const std::string& fileName)
      : EStreamError("Cannot create file " + fileName) {}
  const char* ClassName() const noexcept override { return "EFCreateError"; }
};

class EReadError : public EStreamError {
 public:
  [[gnu::always_inline]] explicit EReadError(const std::string& fileName)
      : EStreamError("Cannot read file " + fileName) {}
  const char* ClassName() const noexcept override { return "EReadError"; }
};

class EWriteError : public EStreamError {
 public:
  [[gnu::always_inline]] explicit EWriteError(const std::string& fileName)
      : EStreamError("Cannot write file " + fileName) {}
  const char* ClassName() const noexcept override { return "EWriteError"; }
};
