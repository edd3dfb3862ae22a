// What the sfdfix tests share: the program, its usage text, and the helpers that
// turn expected lines and placeholders into the exact text it prints.
#pragma once

#include <map>
#include <string>
#include <vector>

inline const char kSfdfix[] = SFDFIX_EXE;

inline const char kUsage[] =
    "Usage: sfdfix ORIGINAL DOWNSAMPLED TARGET\n"
    "       sfdfix --batch [--jobs N] ORIGINALS DOWNSAMPLED TARGETS\n"
    "       sfdfix --help | -h\n"
    "       sfdfix --version\n";

inline std::string UsageError(const std::string& problem) {
  return "sfdfix: " + problem + "\n" + kUsage + "Try 'sfdfix --help' for more information.\n";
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
