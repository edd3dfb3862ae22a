// A tiny program built with the flags of the shipped Windows programs, which overflows
// a buffer on its stack and must be stopped there, not run on. Run without arguments it
// starts itself once per case and reads how each child ended:
//   stack    a loop writes past an 8-byte array: the stack protector's check before
//            the return traps (libssp's __stack_chk_fail);
//   fortify  memcpy of more than the array holds: FORTIFY's __memcpy_chk traps in the
//            call, before a byte is written and before the child's own exit after it;
//   fits     the same copy of what fits: the child ends as it should.
// libssp ends a caught overflow with a trap (an illegal instruction); each child ends on
// its first unhandled exception with that exception's code, so that a return into
// overwritten stack (an access violation) or a normal end tells a missing check apart.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kReturnedAfterCopy = 0x66;
constexpr char kLong[] = "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghij";

LONG WINAPI EndWithTheException(EXCEPTION_POINTERS* exception) {
  ExitProcess(exception->ExceptionRecord->ExceptionCode);
}

// The length of the copy comes from the command line, so that the compiler cannot
// see the overflow and refuse or remove it.
__attribute__((noinline)) void LoopPastTheEnd(const char* text) {
  char small[8];
  volatile size_t length = std::strlen(text);
  for (size_t i = 0; i < length; ++i) small[i] = text[i];
  std::printf("%c\n", small[0]);
}

__attribute__((noinline)) void CopyPastTheEnd(const char* text) {
  char small[8];
  std::memcpy(small, text, std::strlen(text));
  std::printf("%c\n", small[0]);
  // Out without returning, so that only the copy's own check can stop it.
  std::fflush(stdout);
  ExitProcess(kReturnedAfterCopy);
}

DWORD RunChild(const std::wstring& self, const wchar_t* kind, const char* text) {
  std::wstring command =
      L"\"" + self + L"\" " + kind + L" " + std::wstring(text, text + std::strlen(text));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return 0xFFFFFFFF;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3) {
    SetUnhandledExceptionFilter(EndWithTheException);
    char text[128] = {};
    WideCharToMultiByte(CP_ACP, 0, argv[2], -1, text, sizeof text - 1, nullptr, nullptr);
    const std::wstring kind = argv[1];
    if (kind == L"stack") LoopPastTheEnd(text);
    if (kind == L"fortify" || kind == L"fits") CopyPastTheEnd(text);
    return 0;
  }
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  struct Case {
    const wchar_t* kind;
    const char* text;
    DWORD end;
  };
  const Case cases[] = {
      {L"stack", kLong, static_cast<DWORD>(STATUS_ILLEGAL_INSTRUCTION)},
      {L"fortify", kLong, static_cast<DWORD>(STATUS_ILLEGAL_INSTRUCTION)},
      {L"fits", "1234567", kReturnedAfterCopy},
  };
  int failed = 0;
  for (const Case& c : cases) {
    const DWORD end = RunChild(self, c.kind, c.text);
    const bool right = end == c.end;
    std::printf("%-8ls ended with 0x%08lX, %s 0x%08lX\n", c.kind, static_cast<unsigned long>(end),
                right ? "as expected:" : "FAILED, expected", static_cast<unsigned long>(c.end));
    failed += right ? 0 : 1;
  }
  return failed == 0 ? 0 : 1;
}
