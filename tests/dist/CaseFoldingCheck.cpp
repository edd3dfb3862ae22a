// sfdfix's case table against Unicode's own file: every code point folded by the
// shipped CaseFolding::Key, as the batch folds a name of that one letter, must give
// the simple folding that CaseFolding.txt names for it (status C or S), read here
// afresh and independently of the build's table; and bytes that are no UTF-8 must
// stay as they are.
// Usage: case_folding_check CaseFolding.txt
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "src/sfdfix/Folders.h"

namespace {

std::string Utf8(char32_t point) {
  std::string text;
  if (point < 0x80) {
    text += static_cast<char>(point);
  } else if (point < 0x800) {
    text += static_cast<char>(0xC0 | (point >> 6));
    text += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    text += static_cast<char>(0xE0 | (point >> 12));
    text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (point >> 18));
    text += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (point & 0x3F));
  }
  return text;
}

std::string Shown(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
    shown += shown.empty() ? "" : " ";
    shown += hex;
  }
  return shown;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: case_folding_check CaseFolding.txt\n");
    return 2;
  }
  // Lines such as "0041; C; 0061; # LATIN CAPITAL LETTER A".
  std::map<char32_t, char32_t> simple;
  std::ifstream in(argv[1]);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string code, status, folded;
    if (!std::getline(fields, code, ';') || !std::getline(fields, status, ';') ||
        !std::getline(fields, folded, ';'))
      continue;
    if (code.empty() || code[0] == '#' || (status != " C" && status != " S")) continue;
    simple[static_cast<char32_t>(std::stoul(code, nullptr, 16))] =
        static_cast<char32_t>(std::stoul(folded, nullptr, 16));
  }
  if (simple.size() < 1000) {
    std::fprintf(stderr, "FAILED: %s holds only %zu simple foldings\n", argv[1], simple.size());
    return 1;
  }

  const CaseFolding folding;
  int wrong = 0;
  const auto expect = [&](const std::string& name, const std::string& key) {
    const std::string got = folding.Key(name);
    if (got == key) return;
    if (++wrong <= 20)
      std::fprintf(stderr, "FAILED: [%s] folds to [%s], expected [%s]\n", Shown(name).c_str(),
                   Shown(got).c_str(), Shown(key).c_str());
  };
  size_t points = 0;
  for (char32_t point = 0; point <= 0x10FFFF; ++point) {
    if (point >= 0xD800 && point <= 0xDFFF) continue;
    const auto found = simple.find(point);
    expect(Utf8(point), Utf8(found == simple.end() ? point : found->second));
    ++points;
  }
  // Whole names, and bytes that start no well-formed sequence (a Latin-1 name, a
  // stray continuation, an overlong form, a surrogate, past U+10FFFF, a cut-off
  // sequence): kept byte for byte, with the letters around them folded.
  const struct {
    const char* name;
    const char* key;
  } names[] = {
      {"CAF\xC3\x89.SFD", "caf\xC3\xA9.sfd"},
      {"\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3",
       "\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x83"},
      {"CAF\xC9.SFD", "caf\xC9.sfd"},
      {"A\x80Z", "a\x80z"},
      {"A\xC0\xAFZ", "a\xC0\xAFz"},
      {"A\xED\xA0\x80Z", "a\xED\xA0\x80z"},
      {"A\xF4\x90\x80\x80Z", "a\xF4\x90\x80\x80z"},
      {"A\xE2\x84", "a\xE2\x84"},
  };
  for (const auto& name : names) expect(name.name, name.key);

  if (wrong != 0) {
    std::fprintf(stderr, "%d of %zu code points and %zu names folded wrongly\n", wrong, points,
                 std::size(names));
    return 1;
  }
  std::printf("%zu code points and %zu names folded as %s says (%zu simple foldings)\n", points,
              std::size(names), argv[1], simple.size());
  return 0;
}
