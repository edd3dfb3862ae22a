#include "src/sfdfix/Target.h"

#include <chrono>
#include <random>

std::string NewFileName(const std::string& name, const std::string& unique) {
  // Room for the dot and the ending in 255 bytes (or UTF-16 units), without cutting a
  // UTF-8 sequence in two.
  constexpr size_t kLongest = 200;
  size_t keep = name.size();
  if (keep > kLongest) {
    keep = kLongest;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  }
  return "." + name.substr(0, keep) + ".sfdfix-" + unique;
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
  for (int i = 0; i < 6; ++i) letters += kLetters[random() % (sizeof kLetters - 1)];
  return letters;
}

std::string ProbeName() {
  std::string letters = UniqueLetters();
  for (char& c : letters)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ".sfdfix-case-" + letters;
}

std::string InCapitals(std::string name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}
