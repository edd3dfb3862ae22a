// sfdfix on Windows: the arguments arrive as UTF-16 (wmain, linked with -municode)
// and go to the job as UTF-8. Output is UTF-16 on a console, so every letter shows,
// and UTF-8 bytes through a pipe or into a file, with "\n" line ends as on POSIX.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/win32/Utf.h"
#include "src/sfdfix/Progress.h"
#include "src/sfdfix/Sfdfix.h"

namespace {

void WriteToConsole(HANDLE console, std::string_view text) {
  const std::wstring wide = Widen(text);
  const wchar_t* rest = wide.data();
  DWORD left = static_cast<DWORD>(wide.size());
  while (left > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(console, rest, left, &written, nullptr) || written == 0) return;
    rest += written;
    left -= written;
  }
}

void Write(DWORD which, std::FILE* stream, std::string_view text) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    WriteToConsole(handle, text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void WriteOut(std::string_view text) {
  Write(STD_OUTPUT_HANDLE, stdout, text);
}
void WriteErr(std::string_view text) {
  Write(STD_ERROR_HANDLE, stderr, text);
}

namespace {

// Empties the cursor's row of the console and puts the cursor at its start.
void ClearRow(HANDLE console, const CONSOLE_SCREEN_BUFFER_INFO& info) {
  const COORD start{0, info.dwCursorPosition.Y};
  DWORD written = 0;
  FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(info.dwSize.X), start, &written);
  SetConsoleCursorPosition(console, start);
}

}  // namespace

bool ProgressShown() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void ShowProgress(std::string_view text) {
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  DWORD mode = 0;
  if (!GetConsoleScreenBufferInfo(console, &info) || !GetConsoleMode(console, &mode)) return;
  ClearRow(console, info);
  // Short of the last column, and with wrapping off while it is written: the line
  // never runs onto the next one, also where a letter takes two columns.
  std::wstring line = Widen(text);
  const size_t room = info.dwSize.X > 1 ? static_cast<size_t>(info.dwSize.X - 1) : 0;
  if (line.size() > room) {
    line.resize(room);
    if (!line.empty() && IS_HIGH_SURROGATE(line.back())) line.pop_back();
  }
  SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT));
  WriteToConsole(console, Narrow(line));
  SetConsoleMode(console, mode);
}

void ClearProgress() {
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(console, &info)) ClearRow(console, info);
}

int wmain(int argc, wchar_t** argv) {
  // Binary mode: text mode would turn each "\n" into CRLF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
  return RunSfdfix(args);
}
