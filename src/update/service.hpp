#pragma once
// The update service: checks the release manifest for a version newer than the running one,
// downloads its package into a private folder, verifies the package's signature there with
// the build's public key, and hands that same file to the installer.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "update/download.hpp"
#include "update/installer.hpp"
#include "update/manifest.hpp"
#include "update/signature.hpp"

namespace mesalo::update {

// Asked once the package is verified, right before it is installed; false calls the install
// off (nothing is unpacked).
using GoAhead = std::function<bool()>;

enum class InstallOutcome {
  // The installer returned (the real one ends the process instead).
  Installed,
  // The go-ahead was refused.
  CalledOff,
};

class UpdateService {
 public:
  virtual ~UpdateService() = default;
  // The release when it is newer than the running version; nothing when it is not.
  virtual std::expected<std::optional<UpdateRelease>, std::string> check() = 0;
  // Whether `release` can be installed here at all, known without its package (the version
  // `current` already names cannot); asked before downloading.
  virtual std::expected<void, std::string> can_install(const UpdateRelease& /*release*/) const { return {}; }
  // Downloads, verifies and installs `release`, reporting each received chunk.
  virtual std::expected<InstallOutcome, std::string> download_and_install(const UpdateRelease& release,
                                                                          const ChunkProgress& progress,
                                                                          const GoAhead& go_ahead) = 0;
};

// "Obtain the update client": a fresh service each time, or why there is none.
using UpdateClientSource = std::function<std::expected<std::unique_ptr<UpdateService>, std::string>()>;

struct UpdateServiceConfig {
  std::string manifest_url;
  std::string public_key;  // the setting's form: Base64 of the minisign key file
  std::string running_version;
  std::string platform;
  // Downloads go to a fresh 0700 folder inside this one (created 0700 when missing).
  std::filesystem::path download_folder;
  std::uint64_t max_manifest_bytes = 64 * 1024;
  std::uint64_t max_package_bytes = 512ull * 1024 * 1024;
  DownloadOptions download{};
};

std::expected<std::unique_ptr<UpdateService>, std::string> open_update_service(
    const UpdateServiceConfig& config, std::shared_ptr<PackageInstaller> installer);

// The program's source: the manifest address of the service settings, the build's public
// key, the application's version, "atualizacoes" in the data folder, and the tree installer
// on the running install root, lent `claim` while a new version starts.
UpdateClientSource program_update_source(InstanceClaim claim = {});

// The program's download folder ("atualizacoes" in the data folder; empty without one).
std::filesystem::path program_download_folder();

// What a killed install or a finished hand-over left: download folders in `download_folder`
// and the install root's unpack leftovers. Skipped while an install runs.
void remove_update_leftovers(const std::filesystem::path& download_folder,
                             const std::optional<std::filesystem::path>& install_root);

}  // namespace mesalo::update
