#pragma once
// The release manifest, a small JSON file:
//   {"version":"0.2.8","platforms":{"linux-x86_64":{"url":"https://…","signature":"…"}}}
// `signature` is the Base64 of the package's minisign signature file. Other keys are ignored.
#include <expected>
#include <string>
#include <string_view>

namespace mesalo::update {

struct UpdateRelease {
  std::string version;    // as the manifest writes it
  std::string url;        // the package
  std::string signature;  // the signature file's text
};

// This build's platform key in the manifest, e.g. "linux-x86_64".
std::string_view platform_key();

// The release the manifest offers for `platform`. The version must be a semantic version.
std::expected<UpdateRelease, std::string> parse_manifest(std::string_view text, std::string_view platform);

}  // namespace mesalo::update
