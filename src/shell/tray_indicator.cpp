#include "shell/tray_indicator.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <utility>

namespace mesalo::shell {
namespace {

constexpr const char* kIconName = "mesalo-impressao";

void on_activate(GtkMenuItem* item, gpointer data) {
  auto* chosen = static_cast<TrayIndicator::Chosen*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "mesalo-id"));
  if (id && *chosen) (*chosen)(id);
}

// The icon file at the size of a menu's icons: drawn as it is, its 256 px would make the menu
// as tall as half a screen.
GtkWidget* menu_icon(const std::filesystem::path& file) {
  gint width = 16;
  gint height = 16;
  gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &width, &height);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(file.c_str(), width, height, nullptr);
  if (pixbuf == nullptr) return gtk_image_new();
  GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  return image;
}

GtkWidget* make_item(const TrayMenuEntry& entry, const std::filesystem::path& icon_file, TrayIndicator::Chosen* chosen) {
  if (entry.id.empty()) return gtk_separator_menu_item_new();
  GtkWidget* item = nullptr;
  if (entry.with_icon) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    item = gtk_image_menu_item_new_with_label(entry.text.c_str());
    gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(item), menu_icon(icon_file));
    gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(item), TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  } else {
    item = gtk_menu_item_new_with_label(entry.text.c_str());
  }
  gtk_widget_set_sensitive(item, entry.enabled);
  g_object_set_data_full(G_OBJECT(item), "mesalo-id", g_strdup(entry.id.c_str()), g_free);
  g_signal_connect(item, "activate", G_CALLBACK(on_activate), chosen);
  return item;
}

}  // namespace

TrayIndicator::TrayIndicator(const std::filesystem::path& icon_folder, std::string_view tooltip, Chosen chosen)
    : icon_file_(icon_folder / (std::string(kIconName) + ".png")), chosen_(std::move(chosen)) {
  // The icon by its full path rather than by name in an icon folder: the library's fallback
  // for desktops without a tray host reads past the icon theme's folder list when it is given
  // a folder of its own.
  indicator_ = app_indicator_new("com.mesalo.desktop", icon_file_.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  set_tooltip(tooltip);
}

TrayIndicator::~TrayIndicator() { g_object_unref(indicator_); }

void TrayIndicator::set_menu(const std::vector<TrayMenuEntry>& entries) {
  GtkWidget* menu = gtk_menu_new();
  for (const TrayMenuEntry& entry : entries) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), make_item(entry, icon_file_, &chosen_));
  }
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
}

void TrayIndicator::set_tooltip(std::string_view text) {
  // Tray hosts show the indicator's title as its tooltip.
  app_indicator_set_title(indicator_, std::string(text).c_str());
}

}  // namespace mesalo::shell
