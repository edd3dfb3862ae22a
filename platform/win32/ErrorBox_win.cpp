#include <windows.h>

#include "platform/ErrorBox.h"
#include "platform/win32/ModuleName.h"
#include "platform/win32/Utf.h"

namespace {

// The subsystem written in the program's own PE header. A console program such as
// sfdfix.exe runs from scripts, where a box would wait for a click that never comes.
bool IsConsoleProgram() {
  const auto* image = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  return headers->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

// UTF-16 on a console, so every letter of a path shows; UTF-8 bytes into a pipe or a
// file, with "\n" line ends, as sfdfix writes its own lines. The text is short: one
// write takes it whole.
void WriteToStandardError(const std::string& text) {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = Widen(text);
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
}

}  // namespace

std::string ModuleFileName() {
  return ModuleName(nullptr);
}

void ShowDefaultErrorBox(const Exception&, const std::string& text) {
  if (IsConsoleProgram()) {
    WriteToStandardError(ErrorBoxConsoleText(text));
    return;
  }
  // No owner: the box belongs to the thread that shows it and holds up nobody else. (A
  // failed job's box, owned by the window, is ShowOwnedErrorBox.)
  MessageBoxW(nullptr, Widen(text).c_str(), Widen(kErrorBoxCaption).c_str(), MB_OK | MB_ICONERROR);
}
