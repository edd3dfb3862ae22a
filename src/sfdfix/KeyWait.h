// The "Press a key" wait of sfdfix.exe on a console of its own. Windows only.
#pragma once

// When the program is the only one on its console and reads its keys there (started
// by a double-click), waits for a key so that its last words can be read before the
// window closes. Never through a pipe or a redirection.
void WaitBeforeTheConsoleCloses();
