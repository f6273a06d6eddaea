/*
 * Shows a libnotify notification with the given title and body. The library is initialised once
 * per process.
 */
#include "shell/desktop_notifier.hpp"

#include <libnotify/notify.h>

#include <mutex>

#include "config/app_identity.hpp"

namespace mesalo::shell {

std::expected<void, std::string> show_desktop_notification(std::string_view title, std::string_view body) {
  static std::once_flag once;
  static bool ready = false;
  // Runs once per process. If initialisation fails, `ready` stays false and every later call fails
  // without trying again.
  std::call_once(once, [] { ready = notify_init(std::string(app_identity::display_name).c_str()); });
  if (!ready) return std::unexpected(std::string("notificações indisponíveis"));
  NotifyNotification* note =
      notify_notification_new(std::string(title).c_str(), std::string(body).c_str(), "mesalo-impressao");
  GError* error = nullptr;
  bool shown = notify_notification_show(note, &error);
  // Our reference is released whether or not showing succeeded.
  g_object_unref(note);
  if (shown) return {};
  std::string text = error ? error->message : "falha ao mostrar a notificação";
  if (error) g_error_free(error);
  return std::unexpected(text);
}

}  // namespace mesalo::shell
