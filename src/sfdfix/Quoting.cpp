#include "src/sfdfix/Quoting.h"

#include <cstdio>

#include "src/sfdfix/Utf8.h"

namespace {

// Whether a terminal may take the character for something else than a letter: C0
// controls and DEL, C1 controls (which some terminals obey as commands), the line and
// paragraph separators, and the noncharacters, as the C library of a UTF-8 locale
// counts them unprintable.
bool Unprintable(char32_t point) {
  return point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x2028 || point == 0x2029 ||
         (point >= 0xFDD0 && point <= 0xFDEF) || (point & 0xFFFE) == 0xFFFE;
}

// The character at `at`: its length, and whether it must be escaped. A byte that
// starts no character is one of its own, escaped.
struct Character {
  size_t length = 1;
  bool escaped = true;
};
Character CharacterAt(std::string_view text, size_t at) {
  const Utf8Sequence sequence = Utf8SequenceAt(text, at);
  if (sequence.length == 0) return {};
  return {sequence.length, Unprintable(sequence.point)};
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

// Whether `name` holds a character to escape, which QuotedName quotes it for.
bool Escapes(std::string_view name) {
  for (size_t at = 0; at < name.size();) {
    const Character character = CharacterAt(name, at);
    if (character.escaped) return true;
    at += character.length;
  }
  return false;
}

}  // namespace

std::string QuotedName(std::string_view name) {
  if (!Escapes(name)) return std::string(name);

  // As ls writes it: the name in '...', each run of bytes to escape as '$'...'' in it
  // (so a name that starts with one starts with '').
  std::string quoted = "'";
  bool inEscapes = false;
  for (size_t at = 0; at < name.size();) {
    const Character character = CharacterAt(name, at);
    if (character.escaped) {
      if (!inEscapes) quoted += "'$'";
      inEscapes = true;
      for (size_t i = 0; i < character.length; ++i)
        quoted += Escaped(static_cast<unsigned char>(name[at + i]));
    } else {
      if (inEscapes) quoted += "''";
      inEscapes = false;
      for (size_t i = 0; i < character.length; ++i)
        quoted += name[at + i] == '\'' ? std::string("'\\''") : std::string(1, name[at + i]);
    }
    at += character.length;
  }
  return quoted + "'";
}

std::string InQuotes(std::string_view name) {
  return Escapes(name) ? QuotedName(name) : "\"" + std::string(name) + "\"";
}
