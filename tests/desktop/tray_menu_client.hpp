#pragma once
// The tray menu of a running program as a tray host sees it: the menu its application
// indicator exports on the session bus (com.canonical.dbusmenu), read and clicked.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace mesalo::testing {

struct TrayItem {
  int id = 0;
  std::string label;
  bool enabled = true;
  // The size of the image the item shows beside its label (0 × 0 without one).
  int icon_width = 0;
  int icon_height = 0;
};

class TrayMenuClient {
 public:
  TrayMenuClient();  // the session bus of $DBUS_SESSION_BUS_ADDRESS
  ~TrayMenuClient();
  TrayMenuClient(const TrayMenuClient&) = delete;
  TrayMenuClient& operator=(const TrayMenuClient&) = delete;

  // The items of the menu exported by process `pid`; nothing while it exports none.
  std::optional<std::vector<TrayItem>> items(pid_t pid);
  // The indicator's title (its tooltip for tray hosts).
  std::optional<std::string> title(pid_t pid);
  // Clicks the item labelled `label`; false when there is no such item.
  bool click(pid_t pid, const std::string& label);

 private:
  std::optional<std::string> owner_of_menu(pid_t pid);
  GDBusConnection* bus_ = nullptr;
};

}  // namespace mesalo::testing
