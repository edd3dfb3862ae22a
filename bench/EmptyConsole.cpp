// The start-up reference of the benchmark: a console program that does nothing, built
// as sfdfix.exe is (static, -O2, stripped). Built again with EMPTY_WITH_USER32, it
// imports USER32 too, for a call it never makes: what that library costs a start.
#include <windows.h>

int main(int argc, char**) {
#ifdef EMPTY_WITH_USER32
  if (argc > 99) MessageBoxW(nullptr, L"", L"", MB_OK);
#endif
  (void)argc;
  return 0;
}
