#pragma once
// The window's native commands: the call, its one-shot answer, and the dispatch by name.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "agent/pairing.hpp"
#include "agent/test_print.hpp"
#include "main/desktop_ports.hpp"
#include "main/permissions.hpp"
#include "printers/network_dialer.hpp"
#include "printers/network_scan.hpp"
#include "printers/serial_ports.hpp"
#include "printers/usb_api.hpp"
#include "state/app_handle.hpp"
#include "support/json.hpp"
#include "support/runtime.hpp"
#include "support/service_settings.hpp"
#include "update/policy.hpp"
#include "update/service.hpp"
#include "winspool/spooler.hpp"

namespace mesalo::desktop {

// One call from the page: the command's name as sent and its arguments (a JSON object).
struct Call {
  std::string command;
  json::Json args = json::Json::object();
};

// A command's answer: a JSON value (null for a success without data) or the rejection's text.
using Answer = std::expected<json::Json, std::string>;
// Receives the answer exactly once. A sync command answers before dispatch_command returns, on
// the caller's thread; an async command answers later from a worker of the run time; a command
// that waits on a port without blocking (set_prevent_sleep) answers when the port does, from the
// thread the port answers on (the GUI thread in the program).
using Resolver = std::function<void(Answer)>;

// What the command bodies use. Everything referenced outlives every command's task.
struct CommandEnv {
  state::AppHandle& app;
  OpenerPort& opener;
  PowerPort& power;
  ServiceSettings settings;
  Runtime& runtime;
  winspool::Spooler& spooler;
  printers::UsbApi& usb;
  printers::SerialPortLister& serial_ports;
  // Network printers: the connections of the recovery's presence check, and where the scan looks
  // (this computer's /24 on port 9100, unless pointed elsewhere).
  printers::NetworkDialer& dialer;
  printers::NetworkScan network_scan;
  agent::TestPagePrinter print_test_page;
  // Starts an order loop after a new pairing.
  agent::BridgeStarter start_bridge;
  // Opens a fresh update client for each check or install.
  update::UpdateClientSource update_source;
  // Whether the system blocks downloaded installers (no install is started while it does).
  const update::InstallBlockingPolicy& install_policy;
};

// Picks the command by its exact name (case counts), reads its arguments and runs it: a sync
// command at once, an async one as a task on env.runtime, one that waits on a port by starting
// the port's work at once. False, without calling `resolve`,
// for a name it does not handle; the caller then refuses the call with command_not_found.
// An argument missing or of the wrong kind is answered with
// "invalid args `{key}` for command `{name}`: {reason}" and the body does not run.
bool dispatch_command(CommandEnv& env, const Call& call, Resolver resolve);

// "Command {name} not found": the desktop layer's answer when dispatch_command did not handle
// a call that passed the permission check.
std::string command_not_found(std::string_view name);

// The whole road of a page's call to one of the program's own commands: the permission check
// (refused with "Command {name} not allowed by ACL" before anything reads the arguments), then
// dispatch_command, then command_not_found for a granted name no body handles yet. `resolve`
// is called exactly once.
void answer_page_call(CommandEnv& env, const CallOrigin& origin, const Call& call, Resolver resolve);

}  // namespace mesalo::desktop
