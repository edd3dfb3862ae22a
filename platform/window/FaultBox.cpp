// A fault that nothing of ours handles (an access violation, a division by zero, a
// stack overflow), on any thread of the window program: the "Application Error" box
// names it, and then the program ends with status 1, since its state can no longer
// be trusted. Without this, Wine brings up its own crash dialog.
#include "platform/window/FaultBox.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/errors/ErrorBox.h"
#include "platform/errors/Exceptions.h"
#include "platform/system/Handles_win.h"
#include "platform/system/ModuleName_win.h"

namespace {

// The fault as the box shows it: its class name in the first line.
class ESystemFault final : public Exception {
 public:
  ESystemFault(const char* className, std::string message, const void* address)
      : Exception(std::move(message), address), className_(className) {}
  const char* ClassName() const noexcept override { return className_; }

 private:
  const char* className_;
};

// The file name of the module that holds `address`, or "" when none does.
std::string ModuleAt(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module))
    return "";
  return ModuleName(module);
}

struct Fault {
  const char* className;
  std::string message;
};

Fault Describe(const EXCEPTION_RECORD& record) {
  const auto at = reinterpret_cast<uintptr_t>(record.ExceptionAddress);
  switch (record.ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION: {
      // "Access violation at address 0040123A in module 'Palvorin.exe'. Read of
      // address 00000024": what was touched, where, and how.
      const std::string module = ModuleAt(record.ExceptionAddress);
      std::string message = "Access violation at address " + AddressHex(at);
      if (!module.empty()) message += " in module '" + module + "'";
      if (record.NumberParameters >= 2) {
        const ULONG_PTR how = record.ExceptionInformation[0];
        message += std::string(how == 1   ? ". Write"
                               : how == 8 ? ". Execution"
                                          : ". Read") +
                   " of address " + AddressHex(record.ExceptionInformation[1]);
      }
      return {"EAccessViolation", message};
    }
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return {"EDivByZero", "Division by zero"};
    case EXCEPTION_INT_OVERFLOW:
      return {"EIntOverflow", "Integer overflow"};
    case EXCEPTION_STACK_OVERFLOW:
      return {"EStackOverflow", "Stack overflow"};
    case EXCEPTION_PRIV_INSTRUCTION:
      return {"EPrivilege", "Privileged instruction"};
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return {"EExternalException", "Illegal instruction at address " + AddressHex(at)};
    default:
      return {"EExternalException", "External exception " + AddressHex(record.ExceptionCode)};
  }
}

struct ShownFault {
  const EXCEPTION_RECORD* record;
};

// The box's two lines, as for any other error, with the fault's own address.
DWORD WINAPI ShowFaultBox(void* argument) {
  const EXCEPTION_RECORD& record = *static_cast<ShownFault*>(argument)->record;
  try {
    Fault fault = Describe(record);
    ShowErrorBox(ESystemFault(fault.className, std::move(fault.message), record.ExceptionAddress));
  } catch (...) {
    // Nothing is left to tell the user with; the program ends either way.
  }
  return 0;
}

// A second fault while the first one's box is up, on any thread: it waits for the end
// that the first one brings.
LONG WINAPI WaitForTheFirstFault(EXCEPTION_POINTERS*) {
  Sleep(INFINITE);
  return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI ShowFaultAndEnd(EXCEPTION_POINTERS* pointers) {
  // The exchange is atomic: only the first fault goes on from here.
  if (SetUnhandledExceptionFilter(&WaitForTheFirstFault) != &ShowFaultAndEnd)
    return WaitForTheFirstFault(pointers);
  // The box runs on a fresh thread: the faulting one may have no stack left, and its
  // windows are in no state to answer messages while the box waits.
  ShownFault shown{pointers->ExceptionRecord};
  const KernelHandle thread(CreateThread(nullptr, 0, &ShowFaultBox, &shown, 0, nullptr));
  if (thread.Get() != nullptr) {
    WaitForSingleObject(thread.Get(), INFINITE);
  } else {
    ShowFaultBox(&shown);
  }
  TerminateProcess(GetCurrentProcess(), 1);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void InstallFaultBox() noexcept {
  SetUnhandledExceptionFilter(&ShowFaultAndEnd);
}
