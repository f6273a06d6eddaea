/*
 * Turns the release manifest into an UpdateRelease. The text must be strict JSON with an object at
 * the top, and its version must parse as a semantic version. The entry for the given platform must
 * carry both a url and a Base64 signature, and the signature is decoded to the signature file's
 * text before it is returned.
 */
#include "update/manifest.hpp"

#include <fmt/format.h>

#include "support/json.hpp"
#include "update/signature.hpp"
#include "update/version.hpp"

namespace mesalo::update {

// Chosen at compile time from the target architecture. Any other target gets "linux-unknown",
// which a manifest would have to list for a package to be offered.
std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

std::expected<UpdateRelease, std::string> parse_manifest(std::string_view text, std::string_view platform) {
  auto manifest = json::parse_strict(text);
  if (!manifest) return std::unexpected(fmt::format("manifesto inválido: {}", manifest.error()));
  if (!manifest->is_object()) return std::unexpected("manifesto inválido: não é um objeto JSON");
  auto version = json::string_member(*manifest, "version");
  if (!version || !parse_semver(*version)) return std::unexpected("manifesto inválido: versão");
  const json::Json* platforms = json::member(*manifest, "platforms");
  const json::Json* entry = platforms ? json::member(*platforms, platform) : nullptr;
  if (!entry) return std::unexpected(fmt::format("manifesto sem pacote para {}", platform));
  auto url = json::string_member(*entry, "url");
  auto signature = json::string_member(*entry, "signature");
  if (!url || !signature) return std::unexpected("manifesto inválido: url ou assinatura");
  auto signature_text = decode_base64_text(*signature);
  if (!signature_text) return std::unexpected("manifesto inválido: assinatura não é Base64");
  return UpdateRelease{*version, *url, *signature_text};
}

}  // namespace mesalo::update
