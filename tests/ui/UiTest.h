// What the window tests share: the log pane's text as lines, and a folder of movie
// fixtures named the way a user might name them.
#pragma once

#include <string>
#include <vector>

#include "core/TestFiles.h"
#include "platform/win32/Utf.h"
#include "ui/Driver.h"

// The log pane's text for these lines: each line ends with CRLF.
inline std::wstring LogText(const std::vector<std::string>& lines) {
  std::wstring text;
  for (const auto& line : lines) text += Widen(line) + L"\r\n";
  return text;
}

inline std::vector<std::string> Repeated(const std::vector<std::string>& lines, int times) {
  std::vector<std::string> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), lines.begin(), lines.end());
  return all;
}

// How often `line` stands as a whole line in the log pane's text.
inline int CountLines(const std::wstring& log, const std::string& line) {
  const std::wstring needle = L"\n" + Widen(line) + L"\r\n";
  const std::wstring text = L"\n" + log;
  int count = 0;
  for (size_t at = text.find(needle); at != std::wstring::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

// One original, one downsampled movie and a target path, in a folder of their own.
struct Movie {
  std::string original, downsampled, target;
  Bytes originalBytes, downsampledBytes;

  Movie(const std::string& folder, const std::string& stem, size_t downsampledSize,
        uint32_t seed = 1, int firstByte = 'S')
      : original(folder + "\\" + stem + " original.sfd"),
        downsampled(folder + "\\" + stem + " downsampled.sfd"),
        target(folder + "\\" + stem + " fixed.sfd"),
        originalBytes(Pattern(20000, seed, firstByte)),
        downsampledBytes(Pattern(downsampledSize, seed + 1000)) {
    WriteBytes(original, originalBytes);
    WriteBytes(downsampled, downsampledBytes);
  }
  Bytes Expected() const { return ExpectedTarget(originalBytes, downsampledBytes); }

  // Names the three files in the window's fields, replacing what they hold.
  void Name(Palvorin& app) const {
    app.SetText(kEdit1, Widen(original));
    app.SetText(kEdit2, Widen(downsampled));
    app.SetText(kEdit3, Widen(target));
  }
};
