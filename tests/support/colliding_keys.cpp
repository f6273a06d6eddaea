#include "support/colliding_keys.hpp"

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

namespace mesalo::testing {

namespace {

static_assert(sizeof(std::size_t) == 8, "the construction follows the 64-bit byte hash");

// The byte hash of a 16-byte text, block by block: the state starts from the seed and the
// length, takes each 8-byte block (read little-endian) as state = (state ^ mix(block)) * kMul,
// and is then finished by a fixed bijection. Every step is invertible: multiplying by an odd
// number is undone by its inverse mod 2^64, and v ^ (v >> 47) is its own inverse. So for any
// first block there is exactly one second block that brings the state to a chosen value, and
// all such keys end on one hash.
constexpr std::uint64_t kMul = 0xc6a4a7935bd1e995ULL;
constexpr std::uint64_t kSeed = 0xc70f6907ULL;
constexpr std::size_t kKeySize = 16;

constexpr std::uint64_t inverse(std::uint64_t odd) {
  std::uint64_t inv = odd;  // right in the lowest 3 bits; each round doubles the right bits
  for (int i = 0; i < 5; ++i) inv *= 2 - odd * inv;
  return inv;
}
constexpr std::uint64_t kMulInverse = inverse(kMul);
static_assert(kMul * kMulInverse == 1);

constexpr std::uint64_t shift_mix(std::uint64_t v) {
  return v ^ (v >> 47);
}
std::uint64_t mix(std::uint64_t block) {
  return shift_mix(block * kMul) * kMul;
}
std::uint64_t unmix(std::uint64_t mixed) {
  return shift_mix(mixed * kMulInverse) * kMulInverse;
}

std::uint64_t load(const char* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}
void store(std::uint64_t value, char* bytes) {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

bool ascii_without_nul(std::uint64_t block) {
  for (int i = 0; i < 8; ++i) {
    auto byte = (block >> (8 * i)) & 0xFF;
    if (byte == 0 || byte >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> keys_colliding_under_std_hash(std::size_t count) {
  constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  constexpr std::uint64_t kTarget = 0x2121'6f6c'6173'656dULL;  // any state will do
  const std::uint64_t start = kSeed ^ (kKeySize * kMul);
  std::vector<std::string> keys;
  keys.reserve(count);
  std::string key(kKeySize, '\0');
  // The first block counts up in base 64; the second is solved for. About one second block in
  // 270 is all ASCII without NUL: a few hundred tries per key.
  for (std::uint64_t n = 0; keys.size() < count; ++n) {
    std::uint64_t digits = n;
    for (std::size_t i = 0; i < 8; ++i, digits /= kDigits.size()) key[i] = kDigits[digits % kDigits.size()];
    const std::uint64_t after_first = (start ^ mix(load(key.data()))) * kMul;
    const std::uint64_t second = unmix(after_first ^ (kTarget * kMulInverse));
    if (!ascii_without_nul(second)) continue;
    store(second, key.data() + 8);
    keys.push_back(key);
  }
  return keys;
}

std::string json_escaped(const std::string& key) {
  std::string text;
  for (char c : key) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
      text += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
    else
      text += c;
  }
  return text;
}

}  // namespace mesalo::testing
