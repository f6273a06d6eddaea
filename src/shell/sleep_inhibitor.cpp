#include "shell/sleep_inhibitor.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace mesalo::shell {
namespace {

std::string take_error(GError* error, const char* fallback) {
  std::string text = error ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

}  // namespace

SleepInhibitor::~SleepInhibitor() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> SleepInhibitor::keep_awake(bool awake) {
  if (!awake) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return {};
  }
  if (fd_ >= 0) return {};

  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!bus) return std::unexpected(take_error(error, "barramento do sistema indisponível"));
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "sleep:idle", "Mesalo Impressão", "Imprimindo pedidos da cozinha", "block"),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &fds, nullptr, &error);
  g_object_unref(bus);
  if (!reply) return std::unexpected(take_error(error, "logind recusou o pedido"));
  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  g_variant_unref(reply);
  int fd = fds ? g_unix_fd_list_get(fds, index, &error) : -1;
  if (fds) g_object_unref(fds);
  if (fd < 0) return std::unexpected(take_error(error, "logind não entregou o inibidor"));
  fd_ = fd;
  return {};
}

}  // namespace mesalo::shell
