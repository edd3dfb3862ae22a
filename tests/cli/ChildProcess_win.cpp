#include <windows.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include "cli/ChildProcess.h"
#include "core/TestFiles.h"
#include "platform/system/Handles_win.h"
#include "platform/system/Utf_win.h"

namespace {

// One argument as the C runtime's command-line parser reads it back: quoted when it
// is empty or holds blanks or quotes, with backslashes doubled before a quote.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

void ReadAll(HANDLE pipe, std::string& into, const std::function<void()>& onRead = {}) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    into.append(buffer, got);
    if (onRead) onRead();
  }
}

// A Ctrl+C on the child's console, as a user's key press would give: this process
// joins that console for a moment, ignoring the event itself.
bool SendCtrlC(DWORD child) {
  FreeConsole();
  if (!AttachConsole(child)) return false;
  SetConsoleCtrlHandler(nullptr, TRUE);
  const bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
  FreeConsole();
  return sent;
}

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const ChildOptions& options) {
  const std::wstring application = WindowsPath(program);
  std::wstring commandLine = Quote(application);
  for (const auto& arg : args) commandLine += L" " + Quote(Widen(arg));

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inheritable, 0)) throw std::runtime_error("CreatePipe");
  KernelHandle outReader(outRead), outWriter(outWrite);
  if (!CreatePipe(&errRead, &errWrite, &inheritable, 0)) throw std::runtime_error("CreatePipe");
  KernelHandle errReader(errRead), errWriter(errWrite);
  SetHandleInformation(outReader.Get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errReader.Get(), HANDLE_FLAG_INHERIT, 0);
  KernelHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!options.stdoutFile.empty()) {
    outReader.Reset();
    outWriter.Reset(CreateFileW(Widen(options.stdoutFile).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (outWriter.Get() == nullptr) throw std::runtime_error("cannot open " + options.stdoutFile);
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.Get();
  startup.hStdOutput = outWriter.Get();
  startup.hStdError = errWriter.Get();
  PROCESS_INFORMATION info{};
  const std::wstring workingDir = Widen(options.workingDir);
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW, nullptr, workingDir.empty() ? nullptr : workingDir.c_str(),
                      &startup, &info)) {
    throw std::runtime_error("CreateProcessW failed: " + std::to_string(GetLastError()));
  }
  KernelHandle process(info.hProcess), childThread(info.hThread);
  // Only the child may hold the write ends now, so the reads end when it does.
  outWriter.Reset();
  errWriter.Reset();
  // A reader gone before the first line: every write to the pipe then fails at once.
  if (options.stdoutReaderGone) outReader.Reset();

  ChildResult result;
  // Ending a child that hangs closes its ends of the pipes too, so the reads end.
  std::thread watchdog;
  if (options.timeoutMs > 0) {
    watchdog = std::thread([&] {
      if (WaitForSingleObject(process.Get(), options.timeoutMs) == WAIT_OBJECT_0) return;
      result.hung = true;
      TerminateProcess(process.Get(), 99);
    });
  }
  // Only the thread that reads the watched stream looks for the text.
  bool interrupted = false;
  const auto interruptWhenSeen = [&](const std::string& watched) {
    if (interrupted || options.interruptWhen.empty() ||
        watched.find(options.interruptWhen) == std::string::npos)
      return;
    interrupted = true;
    if (options.actInstead) {
      options.actInstead();
      result.interruptDelivered = true;
    } else if (options.interruptByKill) {
      result.interruptDelivered = TerminateProcess(process.Get(), 137) != 0;
    } else {
      result.interruptDelivered = SendCtrlC(info.dwProcessId);
    }
  };
  std::thread errThread([&] {
    ReadAll(errReader.Get(), result.err, [&] {
      if (options.interruptOnErr) interruptWhenSeen(result.err);
    });
  });
  if (outReader.Get() != nullptr) {
    ReadAll(outReader.Get(), result.out, [&] {
      if (!options.interruptOnErr) interruptWhenSeen(result.out);
    });
  }
  errThread.join();
  WaitForSingleObject(process.Get(), INFINITE);
  if (watchdog.joinable()) watchdog.join();
  DWORD code = 0;
  GetExitCodeProcess(process.Get(), &code);
  result.status = static_cast<int>(code);
  return result;
}
