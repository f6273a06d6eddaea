/*
 * Reads and clicks the menu that a process exports on the session bus, as a tray host would.
 * owner_of_menu finds that process's bus connection: it asks the bus daemon for the process id of
 * each unique name and keeps the first one whose object at kMenuPath answers the dbusmenu Version
 * property. items, title and click each look the owner up again before calling it. items fetches
 * the whole layout and collect flattens its tree into TrayItem records. The only state is the
 * session connection, opened in the constructor and released in the destructor.
 */
#include "tray_menu_client.hpp"

#include <gio/gio.h>

#include <cstring>

namespace mesalo::testing {
namespace {

// Fixed object paths, so only a program that exports its indicator under this id is found.
constexpr const char* kItemPath = "/org/ayatana/NotificationItem/com_mesalo_desktop";
constexpr const char* kMenuPath = "/org/ayatana/NotificationItem/com_mesalo_desktop/Menu";

// A synchronous call with a 3000 ms timeout. Any error is discarded, so callers only see a null
// reply. When reply_type is given, GDBus checks the reply against it; a floating args variant is
// consumed by the call.
GVariant* call(GDBusConnection* bus, const char* dest, const char* path, const char* interface, const char* method,
               GVariant* args, const char* reply_type) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, dest, path, interface, method, args,
                                                reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
  if (error) g_error_free(error);
  return reply;
}

// An item's image goes over the bus as PNG bytes; its header gives the size.
void read_icon_size(GVariant* properties, TrayItem& item) {
  // Null when there is no icon data or it is not a byte string; the item then stays 0 × 0.
  GVariant* png = g_variant_lookup_value(properties, "icon-data", G_VARIANT_TYPE_BYTESTRING);
  if (!png) return;
  gsize size = 0;
  const auto* bytes = static_cast<const guint8*>(g_variant_get_fixed_array(png, &size, 1));
  auto big_endian = [bytes](gsize at) {
    return static_cast<int>((guint32{bytes[at]} << 24) | (guint32{bytes[at + 1]} << 16) |
                            (guint32{bytes[at + 2]} << 8) | guint32{bytes[at + 3]});
  };
  // Signature (8), chunk length (4), "IHDR", width, height.
  if (size >= 24 && std::memcmp(bytes + 12, "IHDR", 4) == 0) {
    // The 24-byte check keeps both reads in range; the width bytes 00 00 01 00 give 256.
    item.icon_width = big_endian(16);
    item.icon_height = big_endian(20);
  }
  g_variant_unref(png);
}

// Each node is (id, properties, children) and is recorded before its children, so the list is in
// depth-first order.
void collect(GVariant* node, std::vector<TrayItem>& items) {
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
  // Defaults for missing properties: an empty label, enabled, and no icon.
  TrayItem item{id, "", true, 0, 0};
  const char* label = nullptr;
  if (g_variant_lookup(properties, "label", "&s", &label)) item.label = label;
  gboolean enabled = TRUE;
  if (g_variant_lookup(properties, "enabled", "b", &enabled)) item.enabled = enabled;
  read_icon_size(properties, item);
  const char* type = nullptr;
  // A separator is recorded with the label "-" and as disabled, so tests can write it among
  // labels.
  bool separator = g_variant_lookup(properties, "type", "&s", &type) && std::string(type) == "separator";
  // Id 0 is the layout's root, the menu itself, so it is walked but not listed.
  if (id != 0) items.push_back(separator ? TrayItem{id, "-", false, 0, 0} : item);
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  GVariant* child = nullptr;
  // Each child is a variant that wraps a node; it is unwrapped, walked, and its reference dropped.
  while (g_variant_iter_next(&iter, "v", &child)) {
    collect(child, items);
    g_variant_unref(child);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
}

}  // namespace

// Errors are ignored; a null bus_ makes every query below return nothing or false.
TrayMenuClient::TrayMenuClient() : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {}

TrayMenuClient::~TrayMenuClient() {
  if (bus_) g_object_unref(bus_);
}

std::optional<std::string> TrayMenuClient::owner_of_menu(pid_t pid) {
  if (!bus_) return std::nullopt;
  GVariant* names = call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                         nullptr, "(as)");
  if (!names) return std::nullopt;
  std::optional<std::string> owner;
  GVariantIter* iter = nullptr;
  g_variant_get(names, "(as)", &iter);
  const char* name = nullptr;
  while (!owner && g_variant_iter_next(iter, "&s", &name)) {
    // Only unique names (those starting with ':') are asked, so each connection is checked once.
    if (name[0] != ':') continue;
    GVariant* owner_pid = call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
    // A connection that closed between the listing and the question is skipped.
    if (!owner_pid) continue;
    guint32 found = 0;
    g_variant_get(owner_pid, "(u)", &found);
    g_variant_unref(owner_pid);
    // A process may hold several connections; only the one with a menu at kMenuPath answers
    // Version and becomes the owner.
    if (static_cast<pid_t>(found) != pid) continue;
    GVariant* version = call(bus_, name, kMenuPath, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", "com.canonical.dbusmenu", "Version"), "(v)");
    if (version) {
      owner = name;
      g_variant_unref(version);
    }
  }
  g_variant_iter_free(iter);
  g_variant_unref(names);
  return owner;
}

std::optional<std::vector<TrayItem>> TrayMenuClient::items(pid_t pid) {
  auto owner = owner_of_menu(pid);
  if (!owner) return std::nullopt;
  // An empty list of property names. Parent 0 with depth -1 asks for the whole tree from the root.
  const char* no_properties[] = {nullptr};
  GVariant* layout = call(bus_, owner->c_str(), kMenuPath, "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii^as)", 0, -1, no_properties), "(u(ia{sv}av))");
  if (!layout) return std::nullopt;
  guint32 revision = 0;
  GVariant* root = nullptr;
  // The revision is read but not used.
  g_variant_get(layout, "(u@(ia{sv}av))", &revision, &root);
  std::vector<TrayItem> found;
  collect(root, found);
  g_variant_unref(root);
  g_variant_unref(layout);
  return found;
}

std::optional<std::string> TrayMenuClient::title(pid_t pid) {
  auto owner = owner_of_menu(pid);
  if (!owner) return std::nullopt;
  GVariant* reply = call(bus_, owner->c_str(), kItemPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Title"), "(v)");
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // A Title that is not a string gives an empty text rather than nothing.
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

bool TrayMenuClient::click(pid_t pid, const std::string& label) {
  auto owner = owner_of_menu(pid);
  // items() looks up the owner again. If the label occurs twice, the first item in depth-first
  // order is clicked.
  auto menu = items(pid);
  if (!owner || !menu) return false;
  for (const TrayItem& item : *menu) {
    if (item.label != label) continue;
    // The "clicked" event with an int32 0 payload and timestamp 0. The reply is not checked, so
    // true means an item was found and the event was sent.
    GVariant* done = call(bus_, owner->c_str(), kMenuPath, "com.canonical.dbusmenu", "Event",
                          g_variant_new("(isvu)", item.id, "clicked", g_variant_new_int32(0), 0u), nullptr);
    if (done) g_variant_unref(done);
    return true;
  }
  return false;
}

}  // namespace mesalo::testing
