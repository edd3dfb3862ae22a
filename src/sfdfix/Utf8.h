// UTF-8 as sfdfix reads names: one sequence at a time, well formed or not a character
// at all, for the quoting of names and the case table alike.
#pragma once

#include <cstddef>
#include <string_view>

// The code point of the well-formed UTF-8 sequence at `at` (no overlong form, no
// surrogate, nothing past U+10FFFF), with its length; length 0 for a byte that starts
// none.
struct Utf8Sequence {
  char32_t point = 0;
  size_t length = 0;
};
Utf8Sequence Utf8SequenceAt(std::string_view text, size_t at);
