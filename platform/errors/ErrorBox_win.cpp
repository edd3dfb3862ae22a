#include <windows.h>

#include <string>

#include "platform/errors/ErrorBox.h"
#include "platform/system/Handles_win.h"
#include "platform/system/ModuleName_win.h"
#include "platform/system/Utf_win.h"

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

// MessageBoxW from USER32, which is loaded only here, when a box is shown. A console
// program such as sfdfix.exe then never loads it: under Wine USER32 and the libraries
// it brings (GDI32, IMM32 ...) cost more time at start than the whole rest of the
// program. A window program has it loaded already. The full path keeps the search for
// the library out of the program's own folder.
void ShowMessageBox(const std::wstring& text, const std::wstring& caption) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, static_cast<UINT>(std::size(folder)));
  if (length == 0 || length >= std::size(folder)) return;
  const LoadedLibrary user32(
      LoadLibraryW((std::wstring(folder, length) + L"\\user32.dll").c_str()));
  if (user32.Get() == nullptr) return;
  using MessageBoxFunction = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
  // Through void(*)(), the one function type that any other may be cast to unwarned.
  const auto messageBox = reinterpret_cast<MessageBoxFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(user32.Get(), "MessageBoxW")));
  if (messageBox != nullptr)
    messageBox(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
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
  ShowMessageBox(Widen(text), Widen(kErrorBoxCaption));
}
