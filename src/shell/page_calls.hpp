#pragma once
// The page's calls on their way to the program: each one is checked against the permission
// set first (the main window's own page only; nothing else is read before), then an own
// command goes to dispatch_command. A granted name that nothing handles is answered with
// "Command {} not found".
#include "main/command_dispatch.hpp"
#include "main/desktop_app.hpp"
#include "shell/bridge_calls.hpp"

namespace mesalo::shell {

class PageCalls final : public BridgeCalls {
 public:
  PageCalls(desktop::DesktopApp& app, desktop::CommandEnv& env) : app_(app), env_(env) {}

  void invoke(const std::string& cmd, json::Json args, Reply reply) override;
  std::expected<void, std::string> listen(const std::string& event) override;
  void page_unloaded() override { app_.page_unloaded(); }

 private:
  desktop::DesktopApp& app_;
  desktop::CommandEnv& env_;
};

}  // namespace mesalo::shell
