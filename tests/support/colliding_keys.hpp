#pragma once
// Keys that all take one value under std::hash<std::string> (the standard library's fixed-seed
// byte hash), as someone who wants a hash table to fall back to a list would prepare them.
#include <cstddef>
#include <string>
#include <vector>

namespace mesalo::testing {

// `count` distinct 16-byte keys of ASCII bytes 0x01..0x7F with one and the same std::hash value.
std::vector<std::string> keys_colliding_under_std_hash(std::size_t count);

// A key as the inside of a JSON string: quote, backslash and control bytes written as escapes.
std::string json_escaped(const std::string& key);

}  // namespace mesalo::testing
