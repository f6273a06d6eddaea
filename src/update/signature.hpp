#pragma once
// Package signatures in the minisign format, verified with libsodium (Ed25519).
//
// Public key: Base64 of the two-line key file (an untrusted comment, then the Base64 of "Ed",
// an 8-byte key id and the 32-byte Ed25519 key). Signature file: an untrusted comment line,
// the Base64 of the algorithm ("Ed": the package bytes are signed; "ED": their BLAKE2b-512
// hash is), the key id and the 64-byte signature, then "trusted comment: " and its text, then
// the Base64 of a signature over the first signature followed by the trusted comment's text.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mesalo::update {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The bytes of a Base64 text (standard alphabet, with padding), as a byte string.
std::optional<std::string> decode_base64_text(std::string_view text);

// The key from its setting form (Base64 of the key file).
std::expected<MinisignPublicKey, std::string> parse_public_key_setting(std::string_view setting);

// The signature from its file's text.
std::expected<MinisignSignature, std::string> parse_signature_file(std::string_view text);

// Checks, in this order, that the signature names this key, that the trusted comment is the
// one signed, and that the package bytes read from `fd` (from offset 0, at most `max_bytes`)
// are the ones signed. The file offset is left where it was.
std::expected<void, std::string> verify_package(int fd, const MinisignPublicKey& key,
                                                const MinisignSignature& sig, std::uint64_t max_bytes);

}  // namespace mesalo::update
