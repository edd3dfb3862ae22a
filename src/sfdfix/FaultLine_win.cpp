// The fault line of sfdfix.exe (FaultLine.h).
#include "src/sfdfix/FaultLine.h"

#include <windows.h>

#include <cstdio>

#include "src/sfdfix/Status.h"

namespace {

// A fault of the program (an access violation, say) on any of its threads: one line
// on standard error and status 5, never the system's own crash report or, as Wine may
// give, status 0. Nothing here allocates, since the heap may be what broke.
LONG WINAPI ReportFault(EXCEPTION_POINTERS* fault) {
  const EXCEPTION_RECORD& record = *fault->ExceptionRecord;
  char line[200];
  int length = 0;
  if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
    length = std::snprintf(
        line, sizeof line, "sfdfix: internal error: access violation %s address %08lX at %p\n",
        record.ExceptionInformation[0] == 0 ? "reading" : "writing",
        static_cast<unsigned long>(record.ExceptionInformation[1]), record.ExceptionAddress);
  } else {
    length =
        std::snprintf(line, sizeof line, "sfdfix: internal error: exception %08lX at %p\n",
                      static_cast<unsigned long>(record.ExceptionCode), record.ExceptionAddress);
  }
  DWORD written = 0;
  if (length > 0)
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
  TerminateProcess(GetCurrentProcess(), ExitInternalError);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void InstallFaultLine() noexcept {
  SetUnhandledExceptionFilter(&ReportFault);
}
