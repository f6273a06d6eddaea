/*
 * Parses minisign public keys and signature files, and checks a package against them with
 * libsodium, with all Base64 going through one strict decoder. verify_package first matches the
 * key id. It then checks the global signature over the signature bytes plus the trusted comment,
 * and only after that reads the package with pread. The package is hashed with BLAKE2b-512 for
 * prehashed signatures and kept in memory otherwise.
 */
#include "update/signature.hpp"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "support/sodium_ready.hpp"

namespace mesalo::update {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";

bool is_base64_digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Standard Base64 with its padding, and nothing else: every byte of the alphabet, a length that
// is a multiple of four, and "=" only as the last one or two characters.
bool is_strict_base64(std::string_view text) {
  // Example: "ab=c" has length 4 and no trailing padding, so the '=' at index 2 is checked as a
  // digit and the text is refused.
  if (text.empty() || text.size() % 4 != 0) return false;
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  return std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding), is_base64_digit);
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (!sodium_ready() || !is_strict_base64(text)) return std::nullopt;
  // Room for three bytes per four characters plus three more. For example, 8 characters give a
  // 9-byte buffer, "==" padding leaves 4 decoded bytes, and out is shrunk to the real length
  // below.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // The end pointer must reach the end of the text, so a decode that stops early is refused even
  // when libsodium reports success.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The lines of a text, without their line ends ("\n" or "\r\n"); a last empty line dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // Example: "a", CRLF, "b", LF gives the two lines "a" and "b". An empty line in the middle is
  // kept and counts toward the exact line counts checked below.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::uint8_t* from) {
  std::copy_n(from, N, out.begin());
}

std::string os_error_text(int error) {
  return std::strerror(error);
}

// Feeds the package bytes to `consume` in pieces; fails past `max_bytes`.
template <class Consume>
std::expected<void, std::string> read_package(int fd, std::uint64_t max_bytes, Consume&& consume) {
  std::vector<std::uint8_t> buffer(64 * 1024);
  std::uint64_t offset = 0;
  while (true) {
    // pread at an explicit offset reads from the start, whatever position the download left on the
    // descriptor, and leaves that position unchanged.
    ssize_t got = pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("não foi possível ler o pacote: {}", os_error_text(errno)));
    }
    if (got == 0) return {};
    offset += static_cast<std::uint64_t>(got);
    // Counted before consume runs, so nothing past the limit is hashed or kept. With a 512 MiB
    // limit, a file of exactly that size passes and one more byte fails.
    if (offset > max_bytes)
      return std::unexpected(fmt::format("o pacote passa do limite de {} bytes", max_bytes));
    consume(buffer.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace

std::optional<std::string> decode_base64_text(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  auto bytes = decode_base64(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::expected<MinisignPublicKey, std::string> parse_public_key_setting(std::string_view setting) {
  if (!sodium_ready()) return std::unexpected("libsodium indisponível");
  auto file = decode_base64(setting);
  if (!file) return std::unexpected("chave pública inválida: não é Base64");
  std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  auto lines = lines_of(text);
  // Exactly two lines, an untrusted comment and then the Base64 key. A trailing newline is dropped
  // by lines_of, so it is accepted.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return std::unexpected("chave pública inválida: formato do arquivo");
  }
  auto raw = decode_base64(lines[1]);
  // A minisign Ed25519 key blob is 42 bytes: the tag "Ed", an 8-byte key id at offset 2 and the
  // 32-byte key at offset 10.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return std::unexpected("chave pública inválida: não é uma chave Ed25519");
  }
  MinisignPublicKey key;
  copy_into(key.key_id, raw->data() + 2);
  copy_into(key.key, raw->data() + 10);
  return key;
}

std::expected<MinisignSignature, std::string> parse_signature_file(std::string_view text) {
  auto lines = lines_of(text);
  // Exactly four lines, of which only the two comment lines' prefixes are checked. The trusted
  // comment is stored without its prefix.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected("assinatura inválida: formato do arquivo");
  }
  auto raw = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  if (!raw || !global) return std::unexpected("a assinatura não é Base64 válido");
  // The 74 bytes are the tag, the 8-byte key id and a 64-byte signature. "Ed" signs the file
  // itself and "ED" signs its BLAKE2b-512 hash.
  if (raw->size() != 74 || (*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D')) {
    return std::unexpected("assinatura inválida: algoritmo desconhecido");
  }
  if (global->size() != 64) return std::unexpected("assinatura inválida: assinatura do comentário");
  MinisignSignature sig;
  sig.prehashed = (*raw)[1] == 'D';
  copy_into(sig.key_id, raw->data() + 2);
  copy_into(sig.signature, raw->data() + 10);
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(sig.global_signature, global->data());
  return sig;
}

std::expected<void, std::string> verify_package(int fd, const MinisignPublicKey& key,
                                                const MinisignSignature& sig, std::uint64_t max_bytes) {
  if (!sodium_ready()) return std::unexpected("libsodium indisponível");
  if (sig.key_id != key.key_id) return std::unexpected("a assinatura é de outra chave");

  // The global signature covers the file signature's bytes followed by the trusted comment, which
  // is how the comment that fixes the version gets authenticated.
  std::vector<std::uint8_t> signed_comment(sig.signature.begin(), sig.signature.end());
  signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0) {
    return std::unexpected("o comentário confiável da assinatura foi alterado");
  }

  std::vector<std::uint8_t> message;
  if (sig.prehashed) {
    crypto_generichash_state state;
    // With no key and BYTES_MAX output, crypto_generichash gives the 64-byte BLAKE2b hash that
    // prehashed signatures sign.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    auto read = read_package(fd, max_bytes, [&](const std::uint8_t* data, std::size_t size) {
      crypto_generichash_update(&state, data, size);
    });
    if (!read) return std::unexpected(read.error());
    message.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, message.data(), message.size());
  } else {
    // Without prehashing, the whole package is held in memory, bounded by max_bytes.
    auto read = read_package(fd, max_bytes, [&](const std::uint8_t* data, std::size_t size) {
      message.insert(message.end(), data, data + size);
    });
    if (!read) return std::unexpected(read.error());
  }
  if (crypto_sign_verify_detached(sig.signature.data(), message.data(), message.size(), key.key.data()) !=
      0) {
    return std::unexpected("assinatura inválida para o pacote");
  }
  return {};
}

}  // namespace mesalo::update
