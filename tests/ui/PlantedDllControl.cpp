// The control of the planted-DLL test: a program that loads each DLL named on its
// command line by its bare name, with Windows' search as it is at a start, so the
// program's folder first. Beside a planted DLL it must load the planted one, or the
// test's setting is not in force and its finding would mean nothing.
#include <windows.h>

#include <string>

#include "platform/system/Handles_win.h"

int wmain(int argc, wchar_t** argv) {
  int missing = 0;
  for (int i = 1; i < argc; ++i) {
    const LoadedLibrary library(LoadLibraryW((std::wstring(argv[i]) + L".dll").c_str()));
    if (library.Get() == nullptr) ++missing;
  }
  return missing;
}
