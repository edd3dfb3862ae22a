// What the zip's checks read of a program's version information.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// One text of the version information, in the language block both .rc scripts write.
inline std::wstring VersionText(const std::vector<BYTE>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return L"";
  return static_cast<const wchar_t*>(value);
}
