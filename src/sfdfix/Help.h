// sfdfix's help: one text for both systems, with the few words that differ (the null
// device, a path's separator, the interrupts and how they end the program) filled in
// for the system it was built for.
#pragma once

#include <string>

// The whole help, usage first, as --help (and on Windows /?) prints it.
std::string HelpText();
// The short help that -h prints: the usage, the arguments and options, one example,
// and where the whole text is, on one screen.
std::string ShortHelpText();
