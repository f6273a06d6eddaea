// Installs an update the way the window's "Atualizar agora" does, in a process of its own, so
// a test can watch the real installer hand over and end it. Arguments: manifest address, CA
// file, public key setting, install root, data folder, and optionally the milliseconds to wait
// for the new version to come up. Like the program, it holds the single-instance lock and
// socket (in the folder XDG_RUNTIME_DIR gives) and lends them to the new version.
//
// Exit code 0 comes from the installer; 1 means the install failed (the text on standard
// error, then what the process holds afterwards on standard output: "trava: retomada|livre",
// "soquete: ouvindo|mudo", "falhou: <version>|nada"); 2 that it returned without ending the
// process; 3 that it could not take the single-instance lock.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "shell/single_instance.hpp"
#include "state/app_data_dir.hpp"
#include "support/recording_app_handle.hpp"
#include "update/commands.hpp"
#include "update/installer.hpp"
#include "update/policy.hpp"
#include "update/service.hpp"

namespace {

bool socket_answers(const std::filesystem::path& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mesalo;
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: update_install_child MANIFEST CA PUBKEY ROOT DATA [PATIENCE_MS]\n");
    return 64;
  }
  std::filesystem::path folder = shell::instance_folder();
  auto lock = shell::take_instance_lock(folder);
  auto server = shell::InstanceServer::listen(folder);
  if (!lock || !*lock || !server) return 3;
  shell::FirstStart held = **lock;

  state::override_app_data_dir(std::filesystem::path(argv[5]));
  update::UpdateServiceConfig config{
      .manifest_url = argv[1],
      .public_key = argv[3],
      .running_version = "0.2.7",
      .platform = std::string(update::platform_key()),
      .download_folder = std::filesystem::path(argv[5]) / "atualizacoes",
      .download = {.ca_file = std::filesystem::path(argv[2])},
  };
  update::TreeInstallerOptions options{
      .running_version = "0.2.7",
      .claim = {.give_up = [&] { shell::release_instance_lock(held); },
                .take_back = [&]() -> std::expected<void, std::string> {
                  auto taken = shell::retake_instance_lock(folder);
                  if (!taken) return std::unexpected(taken.error());
                  held = *taken;
                  return shell::listen_again(*server);
                }},
  };
  if (argc == 7) options.start_patience = std::chrono::milliseconds(std::stoi(argv[6]));
  std::filesystem::path root = argv[4];
  update::UpdateClientSource source = [&] {
    return update::open_update_service(config, std::make_shared<update::TreeInstaller>(root, options));
  };
  testing::RecordingAppHandle app;
  auto installed = update::install_update(app, source, update::LinuxInstallBlockingPolicy());
  if (!installed) {
    std::fprintf(stderr, "%s\n", installed.error().c_str());
    auto again = shell::take_instance_lock(folder);
    std::printf("trava: %s\n", again && !*again ? "retomada" : "livre");
    std::printf("soquete: %s\n", socket_answers(server->socket_path()) ? "ouvindo" : "mudo");
    std::printf("falhou: %s\n", update::atualizacao_falhou().value_or("nada").c_str());
    return 1;
  }
  return 2;
}
