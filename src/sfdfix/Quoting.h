// Names as sfdfix prints them: a name or path that holds a control character (a line
// end, an escape) is quoted as `ls --quoting-style=shell-escape` quotes it, so that
// one movie is always one line and nothing in a name reaches the terminal as a
// command. Every other name is printed as it is.
#pragma once

#include <string>
#include <string_view>

std::string QuotedName(std::string_view name);
