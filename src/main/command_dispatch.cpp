/*
 * Routes a page's call to one native command by name and makes sure the call is answered.
 * answer_page_call checks permission first; then dispatch_command looks the name up in the
 * kCommands table, and the entry's Mode decides whether the body runs inline, as a task on the run
 * time, or by starting port work that answers later. Each body reads its arguments through
 * CommandArgs and returns an Answer. A thrown std::exception becomes the kInterrupted rejection,
 * and on the later path the resolver is wrapped so it fires at most once.
 */
#include "main/command_dispatch.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "agent/printer_refresh.hpp"
#include "agent/recovery.hpp"
#include "agent/stations.hpp"
#include "main/command_args.hpp"
#include "main/small_commands.hpp"
#include "printers/listing_jobs.hpp"
#include "printers/network_scan.hpp"
#include "update/commands.hpp"

namespace mesalo::desktop {

namespace {

// The mode picks which function pointer of a Command is used: run for sync and async, run_later
// for later.
enum class Mode { sync, async, later };

// A command's argument reading and body; an argument error is answered like a body's error.
using Body = Answer (*)(CommandEnv& env, const CommandArgs& args);
// A body that answers by itself through `resolve`, once what it started has finished.
using LaterBody = void (*)(CommandEnv& env, const CommandArgs& args, Resolver resolve);

// A text, or JSON null when there is none.
json::Json optional_text(const std::optional<std::string>& text) {
  return text ? json::Json(*text) : json::Json(nullptr);
}

// One table row. The bodies below are capture-less lambdas so they convert to the plain function
// pointers Body and LaterBody, which leaves env and args as their only inputs.
struct Command {
  std::string_view name;
  Mode mode;
  Body run;
  // Rows of Mode::later leave run null and fill run_later; the others leave run_later null. A
  // row's mode must therefore match the pointer it fills, since dispatch calls the pointer its
  // mode selects.
  LaterBody run_later = nullptr;  // Mode::later only
};

// Sync bodies run on the caller's (GUI) thread and never wait on the network, a printer or a
// task; async bodies run as one task each on the run time; later bodies start on the caller's
// thread what a port finishes without blocking it, and answer when it has. A command not listed
// here is not handled (its name is answered by the desktop layer).
constexpr auto kCommands = std::to_array<Command>({
    {"is_paired", Mode::sync, [](CommandEnv&, const CommandArgs&) { return is_paired(); }},
    {"app_version", Mode::sync, [](CommandEnv&, const CommandArgs&) { return app_version(); }},
    {"open_external", Mode::sync,
     [](CommandEnv& env, const CommandArgs& args) -> Answer {
       const auto path = args.required_string("path");
       if (!path) return std::unexpected(path.error());
       return open_external(env.opener, env.settings.dashboard_host, *path);
     }},
    {"open_log", Mode::sync, [](CommandEnv& env, const CommandArgs&) { return open_log(env.opener); }},
    {"get_settings", Mode::sync, [](CommandEnv&, const CommandArgs&) { return get_settings(); }},
    {"set_prevent_sleep", Mode::later, nullptr,
     [](CommandEnv& env, const CommandArgs& args, Resolver resolve) {
       // An argument error is answered through resolve right here, and the power port is never
       // asked.
       const auto enabled = args.required_bool("enabled");
       if (!enabled) {
         resolve(std::unexpected(enabled.error()));
         return;
       }
       // From here the port's answer is the call's answer; the wrapper from run_later_guarded
       // drops any second one.
       set_prevent_sleep(env.power, *enabled, std::move(resolve));
     }},
    {"set_auto_update", Mode::sync,
     [](CommandEnv&, const CommandArgs& args) -> Answer {
       const auto enabled = args.required_bool("enabled");
       if (!enabled) return std::unexpected(enabled.error());
       return set_auto_update(*enabled);
     }},
    {"get_pending_update", Mode::sync,
     [](CommandEnv&, const CommandArgs&) -> Answer { return optional_text(update::get_pending_update()); }},
    {"atualizacao_falhou", Mode::sync,
     [](CommandEnv&, const CommandArgs&) -> Answer { return optional_text(update::atualizacao_falhou()); }},
    {"atualizacao_bloqueada", Mode::sync,
     [](CommandEnv& env, const CommandArgs&) -> Answer {
       return json::Json(update::atualizacao_bloqueada(env.install_policy));
     }},
    {"check_for_updates", Mode::async,
     [](CommandEnv& env, const CommandArgs&) -> Answer {
       // A check that finds no newer version answers JSON null, and a failed check answers with
       // its own error text.
       const auto found = update::check_for_updates(env.app, env.update_source);
       if (!found) return std::unexpected(found.error());
       return optional_text(*found);
     }},
    {"install_update", Mode::async,
     [](CommandEnv& env, const CommandArgs&) -> Answer {
       const auto installed = update::install_update(env.app, env.update_source, env.install_policy);
       if (!installed) return std::unexpected(installed.error());
       // A finished install carries no data, so it answers null.
       return json::Json(nullptr);
     }},
    {"get_status", Mode::async,
     [](CommandEnv& env, const CommandArgs&) -> Answer { return agent::get_status(env.app); }},
    {"preview_pairing", Mode::async,
     [](CommandEnv& env, const CommandArgs& args) -> Answer {
       const auto code = args.required_string("code");
       if (!code) return std::unexpected(code.error());
       return agent::pairing_preview_json(agent::preview_pairing(env.settings, *code));
     }},
    {"connect_computer", Mode::async,
     [](CommandEnv& env, const CommandArgs& args) -> Answer {
       const auto code = args.required_string("code");
       if (!code) return std::unexpected(code.error());
       const auto result = agent::connect_computer(env.app, env.settings, *code, env.start_bridge);
       if (!result) return std::unexpected(result.error());
       return agent::connect_result_json(*result);
     }},
    {"list_pracas", Mode::async,
     [](CommandEnv& env, const CommandArgs&) -> Answer { return agent::list_pracas_command(env.settings); }},
    {"save_printer_selection", Mode::async,
     [](CommandEnv& env, const CommandArgs& args) -> Answer {
       const auto selections = args.printer_selections("selections");
       if (!selections) return std::unexpected(selections.error());
       return agent::save_printer_selection(env.app, env.settings, *selections);
     }},
    {"print_test", Mode::async,
     [](CommandEnv& env, const CommandArgs& args) -> Answer {
       // Arguments are read in this order and only the first bad one is reported. A call with no
       // "address" and a numeric "nome" is rejected for "address" alone.
       auto address = args.required_string("address");
       if (!address) return std::unexpected(address.error());
       auto printer_id = args.optional_string("printerId");
       if (!printer_id) return std::unexpected(printer_id.error());
       auto nome = args.optional_string("nome");
       if (!nome) return std::unexpected(nome.error());
       auto praca = args.optional_string("praca");
       if (!praca) return std::unexpected(praca.error());
       const auto numero = args.optional_u32("numero");
       if (!numero) return std::unexpected(numero.error());
       // The strings are moved out because the expected values are not read again.
       const agent::TestPrintRequest request{.address = std::move(*address),
                                             .printer_id = std::move(*printer_id),
                                             .nome = std::move(*nome),
                                             .praca = std::move(*praca),
                                             .numero = *numero};
       return agent::print_test(env.settings, request, env.print_test_page);
     }},
    {"list_windows_printers", Mode::async,
     [](CommandEnv& env, const CommandArgs&) -> Answer {
       return printers::to_json(printers::list_windows_devices(env.runtime, env.spooler));
     }},
    {"list_usb_printers", Mode::async,
     [](CommandEnv& env, const CommandArgs&) -> Answer {
       return printers::to_json(printers::list_usb_devices(env.runtime, env.usb));
     }},
    {"list_serial_ports", Mode::async,
     [](CommandEnv& env, const CommandArgs&) -> Answer {
       return printers::to_json(printers::list_serial_devices(env.runtime, env.serial_ports));
     }},
    {"scan_network_printers", Mode::async,
     [](CommandEnv& env, const CommandArgs&) -> Answer {
       return printers::scan_network_printers(env.network_scan);
     }},
    {"listar_recuperacao", Mode::async,
     [](CommandEnv& env, const CommandArgs&) -> Answer {
       return agent::listar_recuperacao(env.settings, env.runtime,
                                        {&env.dialer, &env.usb, &env.serial_ports, &env.spooler});
     }},
    {"recuperar_impressoras", Mode::async,
     [](CommandEnv& env, const CommandArgs& args) -> Answer {
       const auto computer_id = args.required_string("computerId");
       if (!computer_id) return std::unexpected(computer_id.error());
       return agent::recuperar_impressoras(env.app, env.settings, *computer_id);
     }},
});

// A linear search with exact, case-sensitive comparison; if a name were listed twice, the first
// row would win.
const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

constexpr std::string_view kInterrupted = "tarefa interrompida";

// CommandArgs is built over `args`, which the caller keeps alive for the whole body: call.args on
// the sync path, the task's own copy on the async path. Only std::exception is caught, and the
// page gets the fixed kInterrupted text, not the exception's message.
Answer run_guarded(const Command& command, CommandEnv& env, const json::Json& args) {
  try {
    return command.run(env, CommandArgs(command.name, args));
  } catch (const std::exception&) {
    // A body that throws still answers, so the page's call does not wait forever.
    return std::unexpected(std::string(kInterrupted));
  }
}

void run_later_guarded(const Command& command, CommandEnv& env, const json::Json& args, Resolver resolve) {
  // Whatever the body does, the call is answered once: a body that throws before answering is
  // answered for, and an answer after that is dropped.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // Copies of `once` share one flag through the shared_ptr, so every copy a body passes on counts
  // toward a single answer. exchange returns the previous value, so only the first call sees false
  // and forwards. A body that calls once and then throws has the catch's answer dropped.
  Resolver once = [answered, resolve = std::move(resolve)](Answer answer) {
    if (!answered->exchange(true)) resolve(std::move(answer));
  };
  try {
    command.run_later(env, CommandArgs(command.name, args), once);
  } catch (const std::exception&) {
    once(std::unexpected(std::string(kInterrupted)));
  }
}

}  // namespace

bool dispatch_command(CommandEnv& env, const Call& call, Resolver resolve) {
  const Command* command = find_command(call.command);
  if (command == nullptr) return false;
  // A sync body answers before this function returns, on the caller's thread.
  if (command->mode == Mode::sync) {
    resolve(run_guarded(*command, env, call.args));
    return true;
  }
  if (command->mode == Mode::later) {
    run_later_guarded(*command, env, call.args, std::move(resolve));
    return true;
  }
  // The task copies call.args because the Call may be gone when the task runs. env is captured by
  // reference, relying on CommandEnv outliving every task, and `command` points into the static
  // table.
  env.runtime.spawn([command, &env, args = call.args, resolve = std::move(resolve)] {
    resolve(run_guarded(*command, env, args));
  });
  return true;
}

std::string command_not_found(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

void answer_page_call(CommandEnv& env, const CallOrigin& origin, const Call& call, Resolver resolve) {
  // Permission is checked before the name lookup, so a refused name gets the permission error even
  // when no body handles it.
  if (auto allowed = check_call_permission(call.command, origin); !allowed) {
    resolve(std::unexpected(std::move(allowed.error())));
    return;
  }
  // resolve is passed as a copy, not moved, because when dispatch_command returns false it has not
  // answered, and this function still must.
  if (!dispatch_command(env, call, resolve)) resolve(std::unexpected(command_not_found(call.command)));
}

}  // namespace mesalo::desktop
