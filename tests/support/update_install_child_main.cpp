// Installs an update the way the window's "Atualizar agora" does, in a process of its own, so
// a test can watch the real installer end it. Arguments: manifest address, CA file, public key
// setting, install root, data folder. Exit code 0 comes from the installer; 1 means the
// install failed (the text on standard error), 2 that it returned without ending the process.
#include <cstdio>
#include <memory>

#include "state/app_data_dir.hpp"
#include "support/recording_app_handle.hpp"
#include "update/commands.hpp"
#include "update/installer.hpp"
#include "update/policy.hpp"
#include "update/service.hpp"

int main(int argc, char** argv) {
  using namespace mesalo;
  if (argc != 6) {
    std::fprintf(stderr, "usage: update_install_child MANIFEST CA PUBKEY ROOT DATA\n");
    return 64;
  }
  state::override_app_data_dir(std::filesystem::path(argv[5]));
  update::UpdateServiceConfig config{
      .manifest_url = argv[1],
      .public_key = argv[3],
      .running_version = "0.2.7",
      .platform = std::string(update::platform_key()),
      .download_folder = std::filesystem::path(argv[5]) / "atualizacoes",
      .download = {.ca_file = std::filesystem::path(argv[2])},
  };
  std::filesystem::path root = argv[4];
  update::UpdateClientSource source = [&] {
    return update::open_update_service(config, std::make_shared<update::TreeInstaller>(root));
  };
  testing::RecordingAppHandle app;
  auto installed = update::install_update(app, source, update::LinuxInstallBlockingPolicy());
  if (!installed) {
    std::fprintf(stderr, "%s\n", installed.error().c_str());
    return 1;
  }
  return 2;
}
