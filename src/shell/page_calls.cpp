#include "shell/page_calls.hpp"

#include <utility>

#include "main/permissions.hpp"

namespace mesalo::shell {
namespace {

// The web view only ever shows our own page (navigation elsewhere is refused), and the bridge
// answers only while it does: every call reaching here comes from the main window's page.
const desktop::CallOrigin kOwnPage{desktop::kMainWindow, desktop::kMainWindow, true};

}  // namespace

void PageCalls::invoke(const std::string& cmd, json::Json args, Reply reply) {
  if (auto allowed = desktop::check_call_permission(cmd, kOwnPage); !allowed) {
    reply(std::unexpected(allowed.error()));
    return;
  }
  desktop::Call call{cmd, std::move(args)};
  if (!desktop::dispatch_command(env_, call, [reply](desktop::Answer answer) { reply(std::move(answer)); })) {
    reply(std::unexpected(desktop::command_not_found(cmd)));
  }
}

std::expected<void, std::string> PageCalls::listen(const std::string& event) {
  if (auto allowed = desktop::check_call_permission("plugin:event|listen", kOwnPage); !allowed) return allowed;
  app_.page_listens(event);
  return {};
}

}  // namespace mesalo::shell
