#include "shell/sleep_inhibitor.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <deque>
#include <utility>

namespace mesalo::shell {

struct SleepInhibitorState {
  struct Request {
    bool awake;
    SleepInhibitor::Done done;
  };
  int fd = -1;
  bool gone = false;      // the owner was destroyed
  bool asking = false;    // a bus call is under way for `waiting.front()`
  bool draining = false;  // drain() is on the stack (a `done` may ask again)
  std::deque<Request> waiting;
};

namespace {

using State = SleepInhibitorState;
using Taken = std::expected<int, std::string>;

constexpr int kCallTimeoutMs = 5000;

std::string take_error(GError* error, const char* fallback) {
  std::string text = error ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

void drain(const std::shared_ptr<State>& state);

// What the bus callbacks carry: the state stays alive until the call is over, even when the
// inhibitor is gone by then.
gpointer hold(const std::shared_ptr<State>& state) {
  return new std::shared_ptr<State>(state);
}

std::shared_ptr<State> take_back(gpointer data) {
  auto* held = static_cast<std::shared_ptr<State>*>(data);
  std::shared_ptr<State> state = std::move(*held);
  delete held;
  return state;
}

void finish(std::shared_ptr<State> state, Taken taken) {
  state->asking = false;
  if (state->gone) {
    if (taken) ::close(*taken);
    return;
  }
  State::Request request = std::move(state->waiting.front());
  state->waiting.pop_front();
  if (taken) state->fd = *taken;
  request.done(taken ? std::expected<void, std::string>{} : std::unexpected(std::move(taken.error())));
  drain(state);
}

void on_inhibit_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::shared_ptr<State> state = take_back(data);
  GError* error = nullptr;
  GUnixFDList* fds = nullptr;
  GVariant* reply =
      g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds, result, &error);
  if (!reply) {
    if (fds) g_object_unref(fds);
    finish(std::move(state), std::unexpected(take_error(error, "logind recusou o pedido")));
    return;
  }
  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  g_variant_unref(reply);
  const int fd = fds ? g_unix_fd_list_get(fds, index, &error) : -1;
  if (fds) g_object_unref(fds);
  if (fd < 0) {
    finish(std::move(state), std::unexpected(take_error(error, "logind não entregou o inibidor")));
    return;
  }
  finish(std::move(state), fd);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::shared_ptr<State> state = take_back(data);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus || state->gone) {
    if (bus) g_object_unref(bus);
    finish(std::move(state), std::unexpected(take_error(error, "barramento do sistema indisponível")));
    return;
  }
  // A system bus that goes away mid-call (restarted, say) fails the call; by default GIO would
  // end the whole program instead.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  g_dbus_connection_call_with_unix_fd_list(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "sleep:idle", "Mesalo Impressão", "Imprimindo pedidos da cozinha", "block"),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, on_inhibit_reply,
      hold(state));
  g_object_unref(bus);
}

// Answers the waiting requests in order, up to the first that needs the bus.
void drain(const std::shared_ptr<State>& state) {
  if (state->draining) return;
  state->draining = true;
  while (!state->asking && !state->gone && !state->waiting.empty()) {
    State::Request& next = state->waiting.front();
    if (next.awake && state->fd < 0) {
      state->asking = true;
      g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, on_bus, hold(state));
      break;
    }
    if (!next.awake && state->fd >= 0) {
      ::close(state->fd);
      state->fd = -1;
    }
    SleepInhibitor::Done done = std::move(next.done);
    state->waiting.pop_front();
    done({});
  }
  state->draining = false;
}

}  // namespace

SleepInhibitor::SleepInhibitor() : state_(std::make_shared<SleepInhibitorState>()) {}

SleepInhibitor::~SleepInhibitor() {
  state_->gone = true;
  state_->waiting.clear();
  if (state_->fd >= 0) ::close(state_->fd);
  state_->fd = -1;
}

void SleepInhibitor::keep_awake(bool awake, Done done) {
  state_->waiting.push_back({awake, std::move(done)});
  drain(state_);
}

}  // namespace mesalo::shell
