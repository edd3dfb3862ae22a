#include <windows.h>

#include "platform/ErrorBox.h"
#include "platform/win32/Utf.h"

std::string ModuleFileName() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  const std::wstring full(path, length);
  return Narrow(full.substr(full.find_last_of(L"\\/") + 1));
}

void ShowDefaultErrorBox(const Exception&, const std::string& text) {
  // No owner: the box belongs to the failed job's thread and holds up nobody else.
  MessageBoxW(nullptr, Widen(text).c_str(), L"Application Error", MB_OK | MB_ICONERROR);
}
