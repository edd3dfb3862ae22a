// What the sfdfix tests share: the program, its usage text, and the helpers that
// turn expected lines and placeholders into the exact text it prints.
#pragma once

#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "platform/system/Utf_win.h"
#endif
#include <cerrno>
#include <cstring>

inline const char kSfdfix[] = SFDFIX_EXE;

#ifdef _WIN32
#define PALVORIN_HELP_OPTIONS "--help | -h | /?"
#else
#define PALVORIN_HELP_OPTIONS "--help | -h"
#endif
inline const char kUsage[] =
    "Usage: sfdfix ORIGINAL DOWNSAMPLED TARGET\n"
    "       sfdfix --batch [--jobs N] ORIGINALS DOWNSAMPLED TARGETS\n"
    "       sfdfix --check FILE...\n"
    "       sfdfix " PALVORIN_HELP_OPTIONS
    "\n"
    "       sfdfix --version\n";

// A wrong command line: what is wrong, in one line, and where the whole usage is.
inline std::string UsageError(const std::string& problem) {
#ifdef _WIN32
  return "sfdfix: " + problem + "\nTry 'sfdfix /?' for more information.\n";
#else
  return "sfdfix: " + problem + "\nTry 'sfdfix --help' for more information.\n";
#endif
}

// The lines, each ended by "\n".
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// `text` with every key of `values` in it replaced by its value.
inline std::string Replace(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    for (size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

// The system's words for an error code (errno natively, GetLastError() on Windows),
// as sfdfix gives them after a message.
inline std::string Reason(unsigned long code) {
#ifdef _WIN32
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason = length > 0 ? std::wstring(text, length) : std::wstring();
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() &&
         (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' '))
    reason.pop_back();
  return Narrow(reason);
#else
  return std::strerror(static_cast<int>(code));
#endif
}

#ifdef _WIN32
#define PALVORIN_REASON(posix, windows) Reason(windows)
#else
#define PALVORIN_REASON(posix, windows) Reason(posix)
#endif

// The reasons the tests meet.
inline std::string NoSuchFile() {
  return PALVORIN_REASON(ENOENT, ERROR_FILE_NOT_FOUND);
}
inline std::string NoSuchFolder() {
  return PALVORIN_REASON(ENOENT, ERROR_PATH_NOT_FOUND);
}
// A file that another program holds (a lock, an unshared open), in words of our own
// rather than the system's word for the lock.
inline std::string HeldElsewhere() {
  return "the file is in use by another program";
}

// The platform's separator in a path sfdfix prints.
#ifdef _WIN32
inline const char kSeparator[] = "\\";
#else
inline const char kSeparator[] = "/";
#endif

// The notes' words, as sfdfix says them of the files it was given.
inline std::string ShortOriginal(const std::string& name, size_t size) {
  return "the original " + name + " (" + std::to_string(size) +
         " bytes) is shorter than 12288 bytes: its header is padded with zeros; check that it "
         "is the whole original movie";
}
inline std::string NoMarker(const std::string& name) {
  return "the downsampled movie " + name +
         " does not start with \"S\" as its original does: check that it is the downsampled "
         "movie, as its encoder wrote it";
}
inline std::string HeaderAlone(const std::string& name, size_t size) {
  return "the downsampled movie " + name + " (" + std::to_string(size) +
         " bytes) is 6144 bytes or shorter: the repaired movie is a header alone; check that "
         "it is the whole downsampled movie";
}
inline std::string NoStartCode(const std::string& name) {
  return "the downsampled movie " + name +
         " has no start code (00 00 01 and an id from BA to FF) at its byte 6144, so the "
         "repaired movie's body does not start with one: check that it is a Sofdec movie, not "
         "cut or made another way";
}
inline std::string Swapped(const std::string& original, size_t originalSize,
                           const std::string& downsampled, size_t downsampledSize) {
  return "the downsampled movie " + downsampled + " (" + std::to_string(downsampledSize) +
         " bytes) is larger than the original " + original + " (" + std::to_string(originalSize) +
         " bytes): were the two swapped?";
}
