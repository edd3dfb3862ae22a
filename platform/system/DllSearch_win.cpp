#include "platform/system/DllSearch_win.h"

#include <windows.h>

void LoadDllsFromTheSystemOnly() {
  // Looked up by name: Windows 7 has it only with update KB2533623, and an import of
  // it would keep the program from starting on a Windows 7 without.
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  // Through void(*)(), the one function type that any other may be cast to unwarned.
  const auto found =
      kernel32 == nullptr
          ? nullptr
          : reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "SetDefaultDllDirectories"));
  const auto setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(found);
  if (setDefaultDllDirectories != nullptr && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
    return;
  // Without it the program's own folder stays first in the search, which only the
  // imports being known DLLs keeps harmless; the current folder at least goes.
  SetDllDirectoryW(L"");
}
