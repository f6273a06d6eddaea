/*
 * Builds and runs the signed update service. open_update_service checks the configuration and
 * wraps a PackageInstaller, and check keeps only a release newer than the running one.
 * download_and_install downloads into a fresh DownloadSlot, verifies that same descriptor, then
 * hands it to the installer. The slot owns its folder and file, so every early return removes the
 * download.
 */
#include "update/service.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "config/app_identity.hpp"
#include "state/app_data_dir.hpp"
#include "state/private_folder.hpp"
#include "support/service_settings.hpp"
#include "update/state.hpp"
#include "update/version.hpp"

namespace mesalo::update {

namespace fs = std::filesystem;

namespace {

// The download folders' names. What an earlier download left behind (a killed install) is
// removed before the next one: only one install runs at a time, so no folder here is in use.
constexpr std::string_view kDownloadPrefix = "download-";

// A fresh private folder holding one package file; both go away with it.
class DownloadSlot {
 public:
  // Creates the parent when it is missing and clears every earlier download-* entry. It then makes
  // a new folder with mkdtemp, which replaces the six X's with a unique suffix.
  static std::expected<DownloadSlot, std::string> open(const fs::path& parent) {
    if (auto made = state::create_private_folders(parent); !made) {
      return std::unexpected(fmt::format("não foi possível criar {}: {}", parent.string(), made.error()));
    }
    remove_entries_starting_with(parent, kDownloadPrefix);
    std::string pattern = (parent / fmt::format("{}XXXXXX", kDownloadPrefix)).string();
    if (!mkdtemp(pattern.data())) {
      return std::unexpected(
          fmt::format("não foi possível criar a pasta do download: {}", std::strerror(errno)));
    }
    // The slot is constructed before the file is opened. When the open below fails, the error
    // return destroys the slot, and its destructor removes the empty folder.
    DownloadSlot slot(pattern);
    fs::path file = slot.folder_ / "pacote";
    // With O_EXCL and O_NOFOLLOW, the open fails rather than reuse or follow anything already
    // named pacote.
    slot.fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (slot.fd_ < 0)
      return std::unexpected(fmt::format("não foi possível criar o pacote: {}", std::strerror(errno)));
    return slot;
  }
  // Empties the source so that its destructor, run as the slot moves into and out of
  // std::expected, neither closes the descriptor nor removes the folder.
  DownloadSlot(DownloadSlot&& other) noexcept : folder_(std::move(other.folder_)), fd_(other.fd_) {
    other.folder_.clear();
    other.fd_ = -1;
  }
  DownloadSlot& operator=(DownloadSlot&&) = delete;
  ~DownloadSlot() { remove(); }
  // Closes the package and removes its folder.
  void remove() {
    // A second call does nothing, because after the first one fd_ is -1 and folder_ is empty.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!folder_.empty()) {
      std::error_code ignored;
      fs::remove_all(folder_, ignored);
    }
    folder_.clear();
  }
  int fd() const { return fd_; }

 private:
  explicit DownloadSlot(fs::path folder) : folder_(std::move(folder)) {}
  fs::path folder_;
  int fd_ = -1;
};

// The trusted comment a release's signature carries: it fixes the version the package is.
std::string trusted_comment_for(std::string_view version) {
  return fmt::format("mesalo-impressao {}", version);
}

class SignedUpdateService final : public UpdateService {
 public:
  SignedUpdateService(UpdateServiceConfig config, MinisignPublicKey key,
                      std::shared_ptr<PackageInstaller> installer)
      : config_(std::move(config)), key_(key), installer_(std::move(installer)) {}

  std::expected<std::optional<UpdateRelease>, std::string> check() override {
    auto text = fetch_text(config_.manifest_url, config_.max_manifest_bytes, config_.download);
    if (!text) return std::unexpected(text.error());
    auto release = parse_manifest(*text, config_.platform);
    if (!release) return std::unexpected(release.error());
    // When is_newer_version does not rank the manifest's version above the running one, the answer
    // is an empty optional rather than an error.
    if (!is_newer_version(release->version, config_.running_version)) return std::nullopt;
    return *release;
  }

  std::expected<void, std::string> can_install(const UpdateRelease& release) const override {
    return installer_->can_install(release.version);
  }

  std::expected<InstallOutcome, std::string> download_and_install(const UpdateRelease& release,
                                                                  const ChunkProgress& progress,
                                                                  const GoAhead& go_ahead) override {
    // Parsed before anything is downloaded, so a malformed signature costs no download.
    auto signature = parse_signature_file(release.signature);
    if (!signature) return std::unexpected(signature.error());
    auto slot = DownloadSlot::open(config_.download_folder);
    if (!slot) return std::unexpected(slot.error());
    auto downloaded =
        download_to_fd(release.url, slot->fd(), config_.max_package_bytes, progress, config_.download);
    if (!downloaded) return std::unexpected(downloaded.error());
    auto verified = verify_package(slot->fd(), key_, *signature, config_.max_package_bytes);
    if (!verified) return std::unexpected(verified.error());
    // Compared only after verify_package has authenticated the trusted comment, so a validly
    // signed package of another version cannot be offered under this release's version.
    if (signature->trusted_comment != trusted_comment_for(release.version))
      return std::unexpected("a assinatura é de outra versão");
    // An empty GoAhead counts as consent. A refusal returns before install, and the slot's
    // destructor removes the verified package.
    if (go_ahead && !go_ahead()) return InstallOutcome::CalledOff;
    auto installed = installer_->install(slot->fd(), release.version);
    if (!installed) return std::unexpected(installed.error());
    // The folder goes before finish, which the tree installer uses to end the process. When
    // install fails above, the destructor removes the folder instead.
    slot->remove();
    installer_->finish();
    return InstallOutcome::Installed;
  }

 private:
  UpdateServiceConfig config_;
  MinisignPublicKey key_;
  std::shared_ptr<PackageInstaller> installer_;
};

}  // namespace

std::expected<std::unique_ptr<UpdateService>, std::string> open_update_service(
    const UpdateServiceConfig& config, std::shared_ptr<PackageInstaller> installer) {
  if (!config.manifest_url.starts_with("https://")) {
    return std::unexpected(fmt::format("endereço do manifesto sem https: {}", config.manifest_url));
  }
  if (!parse_semver(config.running_version)) {
    return std::unexpected(fmt::format("versão em execução inválida: {}", config.running_version));
  }
  auto key = parse_public_key_setting(config.public_key);
  if (!key) return std::unexpected(key.error());
  if (!installer) return std::unexpected("instalador indisponível");
  return std::make_unique<SignedUpdateService>(config, *key, std::move(installer));
}

void remove_update_leftovers(const std::filesystem::path& download_folder,
                             const std::optional<std::filesystem::path>& install_root) {
  // The ticket lives until the end of this block. Cleanup runs only when try_take obtains the
  // ticket; otherwise it is skipped entirely.
  if (auto ticket = InstallTicket::try_take()) {
    remove_entries_starting_with(download_folder, kDownloadPrefix);
    if (install_root) remove_unpack_leftovers(*install_root);
  }
}

std::filesystem::path program_download_folder() {
  auto data_dir = state::app_data_dir();
  // An empty path means no data folder is known, and program_update_source turns that into an
  // error.
  return data_dir ? *data_dir / "atualizacoes" : std::filesystem::path();
}

UpdateClientSource program_update_source(InstanceClaim claim) {
  // The claim is copied into the closure. Each call runs load_service_settings again and builds a
  // new TreeInstaller on the current install root.
  return [claim]() -> std::expected<std::unique_ptr<UpdateService>, std::string> {
    fs::path download_folder = program_download_folder();
    if (download_folder.empty()) return std::unexpected("no app data dir");
    auto root = running_install_root();
    if (!root) return std::unexpected(root.error());
    UpdateServiceConfig config{
        .manifest_url = load_service_settings().update_manifest_url,
        .public_key = std::string(update_public_key()),
        .running_version = std::string(app_identity::version),
        .platform = std::string(platform_key()),
        .download_folder = download_folder,
    };
    TreeInstallerOptions options{.running_version = config.running_version, .claim = claim};
    return open_update_service(config, std::make_shared<TreeInstaller>(*root, options));
  };
}

}  // namespace mesalo::update
