#pragma once
// A minisign key pair made with the minisign tool for a test, and signatures made with it.
#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"

namespace mesalo::testing {

enum class SignatureForm { Plain, Prehashed };

class MinisignKey {
 public:
  // Throws std::runtime_error when the tool fails.
  MinisignKey();

  // The setting form of the public key: Base64 of the key file.
  std::string public_key_setting() const;
  // The signature file's text for `file`.
  std::string sign(const std::filesystem::path& file, SignatureForm form,
                   std::string_view trusted_comment = "mesalo-impressao test package") const;

 private:
  TempDir folder_;
};

// Standard Base64 with padding.
std::string base64(std::string_view bytes);

}  // namespace mesalo::testing
