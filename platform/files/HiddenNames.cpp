// The hidden names of our new files beside their targets, and the letters that make
// each one new.
#include "platform/files/HiddenNames.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>

#include "platform/threads/Lock.h"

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

bool IsHiddenName(const std::string& entry) {
  const size_t markLength = sizeof kHiddenMark - 1;
  if (entry.size() < 1 + markLength + kUniqueLength || entry[0] != '.') return false;
  const size_t mark = entry.size() - kUniqueLength - markLength;
  return entry.compare(mark, markLength, kHiddenMark) == 0 &&
         IsHiddenNameFor(entry, entry.substr(0, mark + markLength));
}

std::string HiddenPrefixOf(const std::string& entry) {
  return entry.substr(0, entry.size() - kUniqueLength);
}

namespace {

// The letters of the new files' names, from one generator for the process: the stream
// of ChaCha20 under a key drawn once from the system's entropy. Every user of a folder
// sees the names made in it, and a generator whose output gives its state away (a
// Mersenne twister's does, after a few thousand names) would let another user foretell
// the next ones. Drawing a fresh seed for every name cost more than the rest of a small
// movie's replace.
class NameLetters {
 public:
  NameLetters() {
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    key_[0] = static_cast<uint32_t>(now);
    key_[1] = static_cast<uint32_t>(static_cast<uint64_t>(now) >> 32);
    try {
      std::random_device device;
      for (uint32_t& word : key_) word ^= device();
    } catch (...) {
      // The clock alone; a name that is taken is tried again.
    }
  }

  std::string Take(size_t count) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr unsigned kChoices = sizeof kLetters - 1;
    // Bytes from the largest multiple of the choices up are dropped, so that every
    // letter is as likely as every other.
    constexpr unsigned kLimit = 256 / kChoices * kChoices;
    std::string letters;
    std::lock_guard<Mutex> lock(mutex_);
    while (letters.size() < count) {
      if (used_ == sizeof stream_) Refill();
      const unsigned byte = stream_[used_++];
      if (byte < kLimit) letters += kLetters[byte % kChoices];
    }
    return letters;
  }

 private:
  static uint32_t Rotate(uint32_t value, int by) { return (value << by) | (value >> (32 - by)); }
  static void Quarter(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) {
    a += b, d = Rotate(d ^ a, 16);
    c += d, b = Rotate(b ^ c, 12);
    a += b, d = Rotate(d ^ a, 8);
    c += d, b = Rotate(b ^ c, 7);
  }

  // The next 64 bytes of the stream: one ChaCha20 block at the next count.
  void Refill() {
    std::array<uint32_t, 16> input = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    std::copy(key_.begin(), key_.end(), input.begin() + 4);
    input[12] = static_cast<uint32_t>(counter_);
    input[13] = static_cast<uint32_t>(counter_ >> 32);
    ++counter_;
    std::array<uint32_t, 16> x = input;
    for (int round = 0; round < 10; ++round) {
      Quarter(x[0], x[4], x[8], x[12]);
      Quarter(x[1], x[5], x[9], x[13]);
      Quarter(x[2], x[6], x[10], x[14]);
      Quarter(x[3], x[7], x[11], x[15]);
      Quarter(x[0], x[5], x[10], x[15]);
      Quarter(x[1], x[6], x[11], x[12]);
      Quarter(x[2], x[7], x[8], x[13]);
      Quarter(x[3], x[4], x[9], x[14]);
    }
    for (size_t i = 0; i < x.size(); ++i)
      for (size_t byte = 0; byte < 4; ++byte)
        stream_[4 * i + byte] = static_cast<uint8_t>((x[i] + input[i]) >> (8 * byte));
    used_ = 0;
  }

  Mutex mutex_;
  std::array<uint32_t, 8> key_{};
  uint64_t counter_ = 0;
  std::array<uint8_t, 64> stream_{};
  size_t used_ = sizeof stream_;
};

}  // namespace

std::string UniqueLetters() {
  // Made at the first name, by whichever thread asks first; shared by every thread.
  static NameLetters letters;
  return letters.Take(kUniqueLength);
}
