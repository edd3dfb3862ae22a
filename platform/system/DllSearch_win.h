// Where a program of ours takes the DLLs it loads after its start: from the system
// folder only, never from its own folder or the current one, where anyone who can
// write a file (a download beside the program, a folder a file dialog chose) could
// plant one of the same name.
#pragma once

// Limits every later load of a DLL by its bare name, ours and those the system's own
// DLLs make (the file dialogs load their helpers so), to the system folder. Called
// first thing in each program's entry point. The imports, resolved before that, are
// Windows' known DLLs, which are taken from the system folder anyway.
void LoadDllsFromTheSystemOnly();
