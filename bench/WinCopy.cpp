// The Wine reference of the benchmark: one CopyFileW of SOURCE to TARGET, the
// system's own copy of the same bytes the repair moves.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("Usage: wincopy SOURCE TARGET\n", stderr);
    return 2;
  }
  if (!CopyFileW(argv[1], argv[2], FALSE)) {
    std::fprintf(stderr, "wincopy: CopyFileW failed with error %lu\n", GetLastError());
    return 1;
  }
  return 0;
}
