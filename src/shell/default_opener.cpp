/*
 * Hands addresses and local files to the desktop's default handler through GIO, turning any GError
 * into its message text.
 */
#include "shell/default_opener.hpp"

#include <gio/gio.h>

namespace mesalo::shell {

std::expected<void, std::string> open_with_default_handler(std::string_view uri) {
  std::string text(uri);
  GError* error = nullptr;
  // No launch context is passed. A failure may come without a GError, hence the fallback text.
  if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) return {};
  std::string message = error ? error->message : "nenhum programa abre este endereço";
  if (error) g_error_free(error);
  return std::unexpected(message);
}

std::expected<void, std::string> open_file_with_default_handler(std::string_view path) {
  std::string text(path);
  GError* error = nullptr;
  // GLib accepts only absolute paths here, so a relative path fails with its error.
  char* uri = g_filename_to_uri(text.c_str(), nullptr, &error);
  if (!uri) {
    std::string message = error ? error->message : "caminho inválido";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }
  auto opened = open_with_default_handler(uri);
  // The URI is freed after the call, because the callee copies it into its own string.
  g_free(uri);
  return opened;
}

}  // namespace mesalo::shell
