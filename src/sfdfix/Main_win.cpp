// sfdfix on Windows: the arguments arrive as UTF-16 (wmain, linked with -municode)
// and go to the job as UTF-8.
#include <string>
#include <vector>

#include "platform/system/DllSearch_win.h"
#include "platform/system/Utf_win.h"
#include "src/sfdfix/Console.h"
#include "src/sfdfix/KeyWait.h"
#include "src/sfdfix/Sfdfix.h"

int wmain(int argc, wchar_t** argv) {
  LoadDllsFromTheSystemOnly();
  PrepareConsole();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
  const int status = RunSfdfix(args);
  WaitBeforeTheConsoleCloses();
  return status;
}
