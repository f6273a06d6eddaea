#pragma once
// A system bus that holds logind alone, on a private socket: a D-Bus server run from the test
// thread's main context that answers the bus greeting ("Hello") and
// org.freedesktop.login1.Manager.Inhibit. Each Inhibit call waits until the test grants it
// (with a pipe's write end as the inhibitor, so the test sees when the program lets it go) or
// refuses it. DBUS_SYSTEM_BUS_ADDRESS names it while the object lives.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"
#include "system_bus_address.hpp"

namespace mesalo::testing {

// The far end of a granted inhibitor.
class InhibitorWatch {
 public:
  explicit InhibitorWatch(int read_end) : read_end_(read_end) {}
  ~InhibitorWatch() {
    if (read_end_ >= 0) ::close(read_end_);
  }
  InhibitorWatch(InhibitorWatch&& other) noexcept : read_end_(std::exchange(other.read_end_, -1)) {}
  InhibitorWatch(const InhibitorWatch&) = delete;
  InhibitorWatch& operator=(const InhibitorWatch&) = delete;

  // Whether every copy of the inhibitor's descriptor is closed: answered as soon as it is, and
  // after `patience_ms` at most when it stays open.
  bool released(int patience_ms) const {
    pollfd watch{.fd = read_end_, .events = POLLIN, .revents = 0};
    return ::poll(&watch, 1, patience_ms) == 1 && (watch.revents & POLLHUP) != 0;
  }

 private:
  int read_end_;
};

class FakeLogind {
 public:
  FakeLogind() {
    const std::string address = "unix:path=" + (folder_.path() / "system_bus").string();
    gchar* guid = g_dbus_generate_guid();
    GError* error = nullptr;
    server_ =
        g_dbus_server_new_sync(address.c_str(), G_DBUS_SERVER_FLAGS_NONE, guid, nullptr, nullptr, &error);
    g_free(guid);
    if (!server_) throw std::runtime_error(error ? error->message : "no server");
    nodes_ = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
    g_signal_connect(server_, "new-connection", G_CALLBACK(on_new_connection), this);
    g_dbus_server_start(server_);
    bus_address_.emplace(address);
  }

  ~FakeLogind() {
    bus_address_.reset();
    for (GDBusMethodInvocation* call : waiting_) g_object_unref(call);
    g_dbus_server_stop(server_);
    for (GDBusConnection* connection : connections_) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_object_unref(server_);
    g_dbus_node_info_unref(nodes_);
  }
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;

  // Inhibit calls received, and those still waiting for the test.
  std::size_t asked() const { return asked_; }
  std::size_t waiting() const { return waiting_.size(); }

  // Answers the oldest waiting call with a fresh inhibitor.
  InhibitorWatch grant() {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe");
    GUnixFDList* fds = g_unix_fd_list_new();
    const gint index = g_unix_fd_list_append(fds, ends[1], nullptr);
    ::close(ends[1]);
    g_dbus_method_invocation_return_value_with_unix_fd_list(next(), g_variant_new("(h)", index), fds);
    g_object_unref(fds);
    return InhibitorWatch(ends[0]);
  }

  // Answers the oldest waiting call with an error carrying `text`.
  void refuse(const std::string& text) {
    g_dbus_method_invocation_return_dbus_error(next(), "org.freedesktop.DBus.Error.AccessDenied",
                                               text.c_str());
  }

 private:
  static constexpr const char* kInterfaces =
      "<node>"
      "<interface name='org.freedesktop.DBus'><method name='Hello'><arg type='s' direction='out'/></method>"
      "</interface>"
      "<interface name='org.freedesktop.login1.Manager'><method name='Inhibit'>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='h' direction='out'/></method></interface>"
      "</node>";

  // The invocation to answer; the answer takes the reference.
  GDBusMethodInvocation* next() {
    if (waiting_.empty()) throw std::runtime_error("no Inhibit call is waiting");
    GDBusMethodInvocation* call = waiting_.front();
    waiting_.pop_front();
    return call;
  }

  static gboolean on_new_connection(GDBusServer*, GDBusConnection* connection, gpointer self) {
    auto* logind = static_cast<FakeLogind*>(self);
    logind->connections_.push_back(G_DBUS_CONNECTION(g_object_ref(connection)));
    static const GDBusInterfaceVTable vtable{on_method, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection, "/org/freedesktop/DBus", logind->nodes_->interfaces[0],
                                      &vtable, logind, nullptr, nullptr);
    g_dbus_connection_register_object(connection, "/org/freedesktop/login1", logind->nodes_->interfaces[1],
                                      &vtable, logind, nullptr, nullptr);
    return TRUE;
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant*, GDBusMethodInvocation* call, gpointer self) {
    auto* logind = static_cast<FakeLogind*>(self);
    if (std::string(method) == "Hello") {
      g_dbus_method_invocation_return_value(call, g_variant_new("(s)", ":1.7"));
      return;
    }
    ++logind->asked_;
    logind->waiting_.push_back(call);  // the reference the handler was given
  }

  TempDir folder_;
  GDBusServer* server_ = nullptr;
  GDBusNodeInfo* nodes_ = nullptr;
  std::vector<GDBusConnection*> connections_;
  std::deque<GDBusMethodInvocation*> waiting_;
  std::size_t asked_ = 0;
  std::optional<SystemBusAddress> bus_address_;
};

}  // namespace mesalo::testing
