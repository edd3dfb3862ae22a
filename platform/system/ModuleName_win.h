// The name that the error boxes give a module of this process.
#pragma once

#include <windows.h>

#include <string>

// The file name of `module`, without its folder: of the program itself for null
// ("Palvorin.exe"). "" when the system cannot tell it.
std::string ModuleName(HMODULE module);
