// Names as sfdfix prints them: a name or path that holds a byte that is no printable
// UTF-8 (a control character such as a line end or an escape, a C1 control, a byte of
// a broken sequence) is quoted as `ls --quoting-style=shell-escape` quotes it in a
// UTF-8 locale, byte for byte, so that one movie is always one line and nothing in a
// name reaches the terminal as a command. Every other name is printed as it is, where
// ls differs twice: it also quotes a name for a shell's special characters (a space, a
// quote), which would put most movies' names in quotes on the batch's lines; and it
// escapes the code points its C library does not know as assigned, which would make
// the lines depend on the system's C library.
#pragma once

#include <string>
#include <string_view>

std::string QuotedName(std::string_view name);

// The name in double quotes, as a message shows a name among its words (`TARGETS
// "fixed"`), but a name that QuotedName quotes in those quotes alone: no name is quoted
// twice.
std::string InQuotes(std::string_view name);
