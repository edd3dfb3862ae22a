#include "platform/system/ModuleName_win.h"

#include <iterator>

#include "platform/system/Utf_win.h"

std::string ModuleName(HMODULE module) {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
  const std::wstring full(path, length);
  return Narrow(full.substr(full.find_last_of(L"\\/") + 1));
}
