/*
 * Handles starting the program at login through an XDG desktop entry. The entry path comes from
 * the environment. The Exec value is built by quoting the program path, and the same value is
 * rebuilt when checking whether an existing entry starts that program. `XdgAutostart` in the ports
 * file pairs these functions with `own_program_path` and `login_program_path`, so a program in an
 * install root is registered through its `current` link.
 */
#include "shell/autostart_entry.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "state/file_replace.hpp"
#include "state/private_folder.hpp"
#include "update/installer.hpp"

namespace mesalo::shell {

std::expected<std::filesystem::path, std::string> autostart_entry_path(const EnvLookup& env) {
  std::filesystem::path config;
  // A relative or empty XDG_CONFIG_HOME is ignored and the code falls back to HOME. For example,
  // HOME=/home/u gives /home/u/.config/autostart/mesalo-impressao.desktop.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute()) {
    config = *xdg;
  } else if (auto home = env("HOME"); home && !home->empty()) {
    config = std::filesystem::path(*home) / ".config";
  } else {
    return std::unexpected(std::string("pasta de configuração desconhecida (HOME não definido)"));
  }
  return config / "autostart" / "mesalo-impressao.desktop";
}

std::expected<std::string, std::string> desktop_exec_value(std::string_view program) {
  // Quoting rule of the Exec key: inside double quotes, `"`, `` ` ``, `$` and `\` take a
  // backslash; `%` is doubled. The value then takes the string escapes, so every backslash
  // is written twice.
  std::string quoted = "\"";
  for (char c : program) {
    // Only ASCII control bytes are refused. Bytes of 0x80 and above pass, so UTF-8 paths are kept.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return std::unexpected(std::string("caminho do programa com caractere de controle"));
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // For example, /opt/a$b/50% is quoted as "/opt/a\$b/50%%". Doubling every backslash then gives
  // "/opt/a\\$b/50%%".
  std::string escaped;
  for (char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::expected<std::string, std::string> autostart_entry_text(std::string_view program) {
  auto exec = desktop_exec_value(program);
  if (!exec) return std::unexpected(exec.error());
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Mesalo Impressão\n"
         "Exec=" + *exec + "\n"
         "Icon=mesalo-impressao\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::expected<bool, std::string> autostart_enabled(const std::filesystem::path& entry,
                                                  std::string_view program) {
  // The expected Exec line is built with the same function that writes the entry, so the
  // exact-line comparison below matches a written entry.
  auto exec = desktop_exec_value(program);
  if (!exec) return std::unexpected(exec.error());
  std::error_code error;
  // A missing entry means disabled. Only a failure of the check itself is an error.
  if (!std::filesystem::exists(entry, error)) {
    if (error) return std::unexpected(error.message());
    return false;
  }
  std::ifstream file(entry);
  if (!file) return std::unexpected("não consegui ler " + entry.string());
  std::string line;
  bool starts_program = false;
  while (std::getline(file, line)) {
    // A disabling line wins wherever it appears, even after a matching Exec line. Lines are
    // compared exactly, so spaces or a trailing "\r" keep a line from matching.
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    // Each Exec line overwrites the result, so the last one in the file decides.
    if (line.starts_with("Exec=")) starts_program = line == "Exec=" + *exec;
  }
  return starts_program;
}

std::expected<void, std::string> enable_autostart(const std::filesystem::path& entry, std::string_view program) {
  auto text = autostart_entry_text(program);
  if (!text) return std::unexpected(text.error());
  // The parent folders are made first. The file is then replaced in one step with mode 0644.
  if (auto made = state::create_private_folders(entry.parent_path()); !made) return made;
  return state::replace_file_contents(entry, *text, 0644);
}

std::string login_program_path(const std::filesystem::path& running) {
  auto root = update::install_root_of(running);
  // Outside an install root the running path itself is registered.
  if (!root) return running.string();
  return (*root / "current" / update::kProgramInTree).string();
}

std::expected<std::string, std::string> own_program_path() {
  std::error_code error;
  // Reads the link target, which is the path of the running executable.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(error.message());
  return path.string();
}

}  // namespace mesalo::shell
