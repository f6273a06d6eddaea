/*
 * Builds the GTK top-level window holding the web page, with its title, role, size limits, icon
 * and close handling. hide starts a one-shot timer that drops the page after kReleasePageAfter,
 * and show cancels that timer or rebuilds a dropped page.
 */
#include "shell/main_window.hpp"

#include <gtk/gtk.h>

#include <string>

#include "shell/embedded_files.hpp"

namespace mesalo::shell {
namespace {

// Answers null when decoding fails. Otherwise it answers an extra reference the caller must unref,
// since the pixbuf belongs to the loader released below.
GdkPixbuf* window_icon() {
  auto bytes = embedded::icon_32_png();
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* icon = nullptr;
  if (gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    icon = gdk_pixbuf_loader_get_pixbuf(loader);
    if (icon) g_object_ref(icon);
  }
  g_object_unref(loader);
  return icon;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* close_requested = static_cast<MainWindow::CloseRequested*>(data);
  // TRUE stops GTK's default handling, which would destroy the window; with no callback set, FALSE
  // lets the close go ahead.
  return *close_requested && (*close_requested)() ? TRUE : FALSE;
}

// Each blink of a text field's caret redraws the page, twice a second for as long as the field
// has focus, and the pairing code's screen can wait like that for hours. The caret stays lit
// instead: one blink takes a day. Blinking is not switched off outright: the page's engine then
// keeps working without pause, which costs more than the blinking did.
void keep_caret_steady() {
  // 24 × 60 × 60 × 1000 = 86,400,000 ms.
  constexpr gint kOneDayMs = 24 * 60 * 60 * 1000;
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", kOneDayMs, nullptr);
}

}  // namespace

MainWindow::MainWindow(const desktop::WindowConfig& config, BridgeCalls& calls, PageSource pages,
                       CloseRequested close_requested)
    : close_requested_(std::move(close_requested)), calls_(calls), pages_(std::move(pages)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Sinking the floating reference keeps the object alive past gtk_widget_destroy until the unref
  // in the destructor.
  g_object_ref_sink(window_);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, std::string(config.title).c_str());
  gtk_window_set_role(window, std::string(config.label).c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  limits.max_width = config.max_width;
  limits.max_height = config.max_height;
  gtk_window_set_geometry_hints(window, nullptr, &limits,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (GdkPixbuf* icon = window_icon()) {
    gtk_window_set_icon(window, icon);
    // gtk_window_set_icon keeps its own reference, so this one is dropped.
    g_object_unref(icon);
  }
  gtk_window_set_resizable(window, config.resizable);
  // The handler gets the member's address, so the window must be destroyed before
  // `close_requested_` goes, as the destructor does.
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), &close_requested_);
  keep_caret_steady();
  build_page();
}

MainWindow::~MainWindow() {
  // A release timer still pending would otherwise call into a destroyed object.
  if (release_source_ != 0) g_source_remove(release_source_);
  gtk_widget_destroy(window_);
  page_.reset();
  g_object_unref(window_);
}

void MainWindow::build_page() {
  page_ = std::make_unique<WebPage>(calls_, pages_);
  gtk_container_add(GTK_CONTAINER(window_), page_->widget());
  page_->load();
}

void MainWindow::release_page_if_hidden() {
  // Cleared first: the source ends by returning G_SOURCE_REMOVE, and hide and show must then see
  // no pending timer.
  release_source_ = 0;
  if (!page_ || visible()) return;
  gtk_container_remove(GTK_CONTAINER(window_), page_->widget());
  page_.reset();
}

void MainWindow::show() {
  if (release_source_ != 0) {
    g_source_remove(release_source_);
    release_source_ = 0;
  }
  if (!page_) build_page();
  gtk_widget_show_all(window_);
}

void MainWindow::hide() {
  gtk_widget_hide(window_);
  // Only one timer at a time: hiding at 0 s and again at 30 s still releases at 60 s.
  if (page_ && release_source_ == 0) {
    release_source_ = g_timeout_add_seconds(
        static_cast<guint>(kReleasePageAfter.count()),
        [](gpointer self) -> gboolean {
          static_cast<MainWindow*>(self)->release_page_if_hidden();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

void MainWindow::unminimize() {
  gtk_window_deiconify(GTK_WINDOW(window_));
}

void MainWindow::focus() {
  gtk_window_present(GTK_WINDOW(window_));
}

bool MainWindow::visible() const {
  return gtk_widget_get_visible(window_);
}

}  // namespace mesalo::shell
