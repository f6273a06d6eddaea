// The program's entry: one instance per user, the application context built on its own
// thread, then the desktop on the GTK main loop for the rest of the process's life.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "main/app_context.hpp"
#include "main/app_setup.hpp"
#include "shell/desktop_shell.hpp"
#include "shell/embedded_files.hpp"
#include "shell/single_instance.hpp"
#include "support/service_settings.hpp"

namespace {

std::string working_folder() {
  std::error_code error;
  auto folder = std::filesystem::current_path(error);
  return error ? std::string() : folder.string();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mesalo;
  std::vector<std::string> args(argv, argv + argc);

  // A second start hands its arguments to the running instance and ends. The first keeps the
  // lock's descriptor open for the rest of its life.
  std::filesystem::path folder = shell::instance_folder();
  std::optional<shell::InstanceServer> server;
  if (auto lock = shell::take_instance_lock(folder); !lock) {
    std::fprintf(stderr, "[instância] sem trava de instância única (%s); sigo sem ela\n", lock.error().c_str());
  } else if (!*lock) {
    if (auto handed = shell::hand_over(folder, {args, working_folder()}); !handed) {
      std::fprintf(stderr, "[instância] não consegui entregar os argumentos à instância em execução: %s\n",
                   handed.error().c_str());
      return 1;
    }
    return 0;
  } else if (auto listening = shell::InstanceServer::listen(folder); listening) {
    server.emplace(std::move(*listening));
  } else {
    std::fprintf(stderr, "[instância] não consegui ouvir segundas execuções: %s\n", listening.error().c_str());
  }

  desktop::PageTable pages{{"/index.html", shell::embedded::text_view(shell::embedded::index_html())}};
  std::string manifest_url = load_service_settings().update_manifest_url;
  auto context = desktop::build_app_context_on_thread(
      [&] { return desktop::build_app_context(pages, manifest_url); });
  if (!context) return desktop::report_context_failure();

  // Options nobody here knows (a launcher's or an old shortcut's) are left alone, not refused.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "error while running Mesalo desktop app: cannot open display\n");
    return 1;
  }
  return shell::run_desktop(*context, args, folder, std::move(server));
}
