#pragma once
// A certificate authority made at run time with the openssl tool, and a server certificate it
// signed for 127.0.0.1, for HTTPS peers. Clients trust it by its CA file only.
#include <filesystem>

#include "support/temp_dir.hpp"

namespace mesalo::testing {

class TestCertificateAuthority {
 public:
  // Throws std::runtime_error when openssl fails.
  TestCertificateAuthority();

  const std::filesystem::path& ca_file() const { return ca_file_; }
  const std::filesystem::path& server_certificate() const { return server_certificate_; }
  const std::filesystem::path& server_key() const { return server_key_; }

 private:
  TempDir folder_;
  std::filesystem::path ca_file_;
  std::filesystem::path server_certificate_;
  std::filesystem::path server_key_;
};

}  // namespace mesalo::testing
