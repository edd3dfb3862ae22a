// The hidden names of new files, the same on both systems.
#include "platform/TargetFile.h"

#include <algorithm>
#include <chrono>
#include <random>

namespace {

constexpr char kHiddenMark[] = ".sfdfix-";
constexpr size_t kUniqueLength = 6;

// The bytes of `name` that fit in `room`, without cutting a UTF-8 sequence in two.
// Bytes are counted on Windows too: a name never has more UTF-16 units than UTF-8
// bytes, and under Wine the name lands on a Unix file system that counts bytes.
std::string Cut(const std::string& name, size_t room) {
  size_t keep = std::min(name.size(), room);
  if (keep < name.size())
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return name.substr(0, keep);
}

}  // namespace

std::string HiddenPrefixFor(const std::string& name, size_t longest) {
  const size_t fixed = 1 + sizeof kHiddenMark - 1 + kUniqueLength;
  return "." + Cut(name, longest > fixed ? longest - fixed : 0) + kHiddenMark;
}

std::string HiddenNameFor(const std::string& name, size_t longest, const std::string& unique) {
  return HiddenPrefixFor(name, longest) + unique;
}

bool IsHiddenNameFor(const std::string& entry, const std::string& prefix) {
  if (entry.size() != prefix.size() + kUniqueLength || entry.compare(0, prefix.size(), prefix) != 0)
    return false;
  for (size_t i = prefix.size(); i < entry.size(); ++i) {
    const char c = entry[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::string UniqueLetters() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t seed =
      static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  try {
    std::random_device device;
    seed ^= (static_cast<uint64_t>(device()) << 32) | device();
  } catch (...) {
    // The clock alone; a name that is taken is tried again.
  }
  std::mt19937_64 random(seed);
  std::string letters;
  for (size_t i = 0; i < kUniqueLength; ++i) letters += kLetters[random() % (sizeof kLetters - 1)];
  return letters;
}
