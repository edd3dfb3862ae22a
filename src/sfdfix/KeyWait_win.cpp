// The "Press a key" wait of sfdfix.exe (KeyWait.h).
#include "src/sfdfix/KeyWait.h"

#include <windows.h>

#include "src/sfdfix/Console.h"

void WaitBeforeTheConsoleCloses() {
  // Another process on the console (a command prompt, a script) keeps the window.
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
  WriteErr("Press a key to close this window.\n");
  FlushConsoleInputBuffer(input);
  INPUT_RECORD record{};
  DWORD read = 0;
  while (ReadConsoleInputW(input, &record, 1, &read) && read == 1) {
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}
