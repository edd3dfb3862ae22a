#include "src/sfdfix/Quoting.h"

#include <cstdio>

namespace {

// The length of the control character at `at`: C0 and DEL as one byte, and C1
// (U+0080 to U+009F, which some terminals obey) as its two UTF-8 bytes; 0 for any
// other character.
size_t ControlAt(std::string_view text, size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20 || byte == 0x7F) return 1;
  if (byte == 0xC2 && at + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[at + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

// One byte inside $'...': the named escapes of the shell, else three octal digits.
std::string Escaped(unsigned char byte) {
  switch (byte) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\v':
      return "\\v";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      break;
  }
  char octal[5];
  std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(byte));
  return octal;
}

}  // namespace

std::string QuotedName(std::string_view name) {
  bool control = false;
  for (size_t at = 0; at < name.size() && !control; ++at) control = ControlAt(name, at) != 0;
  if (!control) return std::string(name);

  // Printable runs in '...', each control character as $'...' between them.
  std::string quoted;
  bool inQuotes = false;
  for (size_t at = 0; at < name.size();) {
    if (const size_t length = ControlAt(name, at); length != 0) {
      if (inQuotes) quoted += '\'';
      inQuotes = false;
      quoted += "$'";
      for (size_t i = 0; i < length; ++i)
        quoted += Escaped(static_cast<unsigned char>(name[at + i]));
      quoted += '\'';
      at += length;
      continue;
    }
    if (!inQuotes) quoted += '\'';
    inQuotes = true;
    if (name[at] == '\'')
      quoted += "'\\''";
    else
      quoted += name[at];
    ++at;
  }
  if (inQuotes) quoted += '\'';
  return quoted;
}
