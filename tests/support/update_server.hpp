#pragma once
// A loopback HTTPS server for the update tests: the release manifest at
// "/mesalo-desktop/latest.json" and one package, behind a test certificate authority. Every
// request path is journalled.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_backend/http_server.hpp"
#include "support/tcp_relay.hpp"
#include "support/test_ca.hpp"
#include "update/service.hpp"

namespace mesalo::testing {

class UpdateServer {
 public:
  UpdateServer();

  std::string manifest_url() const;
  std::string package_url() const;
  const std::filesystem::path& ca_file() const { return ca_.ca_file(); }

  // What the two addresses answer (404 until set).
  void serve_manifest(std::string body, int status = 200);
  void serve_package(std::string bytes, fake::Delivery delivery = fake::Delivery::Normal);

  // The manifest text offering `version` for this build's platform.
  std::string manifest_for(std::string_view version, std::string_view signature_file_text) const;

  std::vector<std::string> requested_paths() const;

  // The update service's settings for this server, as run by 0.2.7: the build's platform, its
  // certificate authority, `public_key` and downloads into `download_folder`.
  update::UpdateServiceConfig service_config(std::string public_key,
                                             std::filesystem::path download_folder) const;

 private:
  fake::RawReply answer(const fake::RawRequest& request);

  TestCertificateAuthority ca_;
  mutable std::mutex mutex_;
  fake::RawReply manifest_{404, {}, "not found"};
  fake::RawReply package_{404, {}, "not found"};
  std::vector<std::string> paths_;
  fake::HttpServer http_;
  TcpRelay tls_;  // HTTPS in front of http_
};

}  // namespace mesalo::testing
