/*
 * Serves a manifest and a package over HTTPS: a plain fake HTTP server answers from fields the
 * test sets, and a TLS TcpRelay using the test CA's server certificate fronts it. Every request
 * path is recorded, and the shared fields are read and written under mutex_.
 */
#include "support/update_server.hpp"

#include "support/json.hpp"
#include "support/minisign_key.hpp"
#include "update/manifest.hpp"

namespace mesalo::testing {

UpdateServer::UpdateServer()
    : http_([this](const fake::RawRequest& request) { return answer(request); }),
      tls_(TcpRelay::Options{
          .target_port = http_.port(),
          .tls = TlsIdentity{.certificate = ca_.server_certificate(), .private_key = ca_.server_key()}}) {}

// Both URLs use the relay's port, so clients that use them go through TLS.
std::string UpdateServer::manifest_url() const {
  return "https://127.0.0.1:" + std::to_string(tls_.port()) + "/mesalo-desktop/latest.json";
}

std::string UpdateServer::package_url() const {
  return "https://127.0.0.1:" + std::to_string(tls_.port()) + "/pacotes/mesalo-impressao.tar.gz";
}

void UpdateServer::serve_manifest(std::string body, int status) {
  std::lock_guard lock(mutex_);
  manifest_ = fake::RawReply{status, {{"Content-Type", "application/json"}}, std::move(body)};
}

void UpdateServer::serve_package(std::string bytes, fake::Delivery delivery) {
  std::lock_guard lock(mutex_);
  package_ = fake::RawReply{200, {{"Content-Type", "application/octet-stream"}}, std::move(bytes), delivery};
}

// For version 0.3.0 the result is a JSON object with version, notes and platforms, where platforms
// holds one entry under platform_key() giving package_url() and the base64 of the signature file
// text.
std::string UpdateServer::manifest_for(std::string_view version, std::string_view signature_file_text) const {
  json::Json platform = {{"url", package_url()}, {"signature", base64(signature_file_text)}};
  json::Json manifest = {
      {"version", version}, {"notes", "test release"}, {"platforms", json::Json::object()}};
  manifest["platforms"][std::string(update::platform_key())] = platform;
  return json::dump(manifest);
}

update::UpdateServiceConfig UpdateServer::service_config(std::string public_key,
                                                         std::filesystem::path download_folder) const {
  return update::UpdateServiceConfig{
      .manifest_url = manifest_url(),
      .public_key = std::move(public_key),
      .running_version = "0.2.7",
      .platform = std::string(update::platform_key()),
      .download_folder = std::move(download_folder),
      .download = {.ca_file = ca_file()},
  };
}

std::vector<std::string> UpdateServer::requested_paths() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

// The path is recorded before the reply is chosen, so unknown paths that get 404 still show in
// requested_paths; the stored reply is copied out while the lock is held.
fake::RawReply UpdateServer::answer(const fake::RawRequest& request) {
  std::lock_guard lock(mutex_);
  paths_.push_back(request.path);
  if (request.path == "/mesalo-desktop/latest.json") return manifest_;
  if (request.path == "/pacotes/mesalo-impressao.tar.gz") return package_;
  return fake::RawReply{404, {}, "not found"};
}

}  // namespace mesalo::testing
