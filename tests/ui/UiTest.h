// What the window tests share: the log pane's text as lines, and a folder of movie
// fixtures named the way a user might name them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/TestFiles.h"
#include "platform/system/Utf_win.h"
#include "ui/Driver.h"

// The window's font, "MS Sans Serif" of height -11 at 96 DPI, measured on this
// screen: its text height, and the width of a text in it.
inline TEXTMETRICW FontMetrics(const std::wstring& text, SIZE* extent) {
  const WindowDc screen(nullptr);
  const int dpi = GetDeviceCaps(screen.Get(), LOGPIXELSY);
  const Font font(CreateFontW(MulDiv(-11, dpi, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                              DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                              DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif"));
  const SelectedObject selected(screen.Get(), font.Get());
  TEXTMETRICW metrics{};
  GetTextMetricsW(screen.Get(), &metrics);
  if (extent != nullptr)
    GetTextExtentPoint32W(screen.Get(), text.c_str(), static_cast<int>(text.size()), extent);
  return metrics;
}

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

// Large fixtures fast: `size` bytes of a reproducible pattern, made four at a time.
inline Bytes QuickPattern(size_t size, uint32_t seed) {
  Bytes bytes(size);
  uint32_t state = seed * 2654435761u + 1;
  for (size_t at = 0; at < size; at += 4) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    std::memcpy(bytes.data() + at, &state, std::min<size_t>(4, size - at));
  }
  return bytes;
}

// A whole file in one read. A job logs its last line before it closes its files, which
// it holds without sharing: the read waits, within a bound, until it may open the file.
// The names in a folder, hidden ones included.
inline std::vector<std::string> NamesInFolder(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Widen(folder)))
    names.push_back(Narrow(entry.path().filename().wstring()));
  std::sort(names.begin(), names.end());
  return names;
}

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in;
  WaitUntil(
      [&] {
        in.open(FromUtf8(path), std::ios::binary);
        return in.is_open();
      },
      10000);
  if (!in) throw std::runtime_error("cannot read " + path);
  Bytes bytes(static_cast<size_t>(std::filesystem::file_size(FromUtf8(path))));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Byte for byte the same; on failure it says where they part, not the whole files.
inline ::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  const auto parted = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  return ::testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size() << " were expected; they part at "
         << (parted.first - actual.begin());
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
        downsampledBytes(QuickPattern(downsampledSize, seed + 1000)) {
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

// A downsampled movie large enough that its job is still copying when a test acts,
// and the line that says it copies.
inline constexpr size_t kLargeMovie = 128u << 20;
inline constexpr char kCopyingLine[] = "Please wait, creating fixed SFD.";

// The tab cycle: Fix, Edit1, Edit2, the log pane, Edit3, About, and back to Fix.
inline constexpr int kTabCycle[] = {kButton1, kEdit1, kEdit2, kMemo1, kEdit3, kButton2};

// The two boxes a job can wait at.
enum class JobBox { Warning, Error };

// Starts a job on `wrong`, whose original is no SFD, that stops at its box of `kind`:
// the warning, or for an original that does not exist the error box. Returns the box,
// null if none came.
inline HWND ShowJobBox(Palvorin& app, const Movie& wrong, JobBox kind) {
  wrong.Name(app);
  if (kind == JobBox::Error) app.SetText(kEdit1, Widen(wrong.original + ".missing"));
  app.StartJob();
  return app.WaitForBoxCaption(kind == JobBox::Warning ? L"Warning" : L"Application Error");
}
