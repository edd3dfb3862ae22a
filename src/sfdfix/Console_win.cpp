// The console on Windows. Output is UTF-16 on a console, so every letter shows, and
// UTF-8 bytes through a pipe or into a file, with "\n" line ends as on POSIX.
#include <windows.h>

#include <string>

#include "platform/system/Utf_win.h"
#include "src/sfdfix/Console.h"
#include "src/sfdfix/FaultLine.h"

namespace {

// Returns 0, or the system's code of the write that failed.
DWORD WriteToConsole(HANDLE console, std::string_view text) {
  const std::wstring wide = Widen(text);
  const wchar_t* rest = wide.data();
  DWORD left = static_cast<DWORD>(wide.size());
  while (left > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(console, rest, left, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    rest += written;
    left -= written;
  }
  return 0;
}

// Straight to the handle, with no buffer of the C runtime between: a failure shows at
// the write that met it, with its code. A process started without the handle has
// nowhere to write, as a closed descriptor on POSIX.
DWORD Write(DWORD which, std::string_view text) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return WriteToConsole(handle, text);
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
      return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    text.remove_prefix(written);
  }
  return 0;
}

}  // namespace

int WriteOut(std::string_view text) {
  return static_cast<int>(Write(STD_OUTPUT_HANDLE, text));
}
bool ReaderGone(int code) {
  return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE;
}
void WriteErr(std::string_view text) {
  Write(STD_ERROR_HANDLE, text);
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

void PrepareConsole() {
  InstallFaultLine();
}

std::string SystemWords(int code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason = length > 0 ? std::wstring(text, length) : std::wstring();
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() &&
         (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' '))
    reason.pop_back();
  if (reason.empty()) return "system error " + std::to_string(code);
  return Narrow(reason);
}
