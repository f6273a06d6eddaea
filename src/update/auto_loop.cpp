/*
 * Runs automatic update passes. reason_not_to_install checks the settings, kitchen quietness,
 * waiting failed items and the install-blocking policy; a pass then takes the install ticket,
 * checks for a release, skips a rolled-back or uninstallable one and installs it. The same checks
 * run again through the still_quiet callback handed to download_and_install, and the reason it
 * records picks the called-off log message. run_auto_update_loop repeats passes and ignores their
 * results.
 */
#include "update/auto_loop.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "print_bridge/signals.hpp"
#include "state/local_files.hpp"
#include "state/log.hpp"
#include "update/state.hpp"

namespace mesalo::update {

namespace {

// Nothing printed for 1,800 s; a clock before 1970 never counts as quiet.
bool kitchen_is_quiet(const Clock& clock) {
  auto now = clock.now();
  if (now < std::chrono::system_clock::time_point{}) return false;
  std::uint64_t now_seconds = unix_seconds(now);
  std::uint64_t last_print = print_bridge::LAST_PRINT_AT.load();
  // A last print time ahead of the clock counts as just printed; now 10,000 and last print 8,000
  // give 2,000 s, which is quiet.
  std::uint64_t quiet_for = last_print > now_seconds ? 0 : now_seconds - last_print;
  return quiet_for >= kQuietSeconds;
}

bool failed_items_waiting(state::AppHandle& app) {
  return app.status().mutate([](const state::BridgeStatus& status) {
    return std::ranges::any_of(status.printers, [](const state::PrinterStatus& p) { return p.fila != 0; });
  });
}

// Steps that decide whether this is a moment to install at all.
std::optional<AutoUpdatePass> reason_not_to_install(const AutoUpdateServices& services) {
  // Checked in this order, so updating being off reports Off even while the kitchen is busy. The
  // settings are loaded on every call, so a change applies at the next check.
  if (!state::load_settings().auto_update) return AutoUpdatePass::Off;
  bool quiet = kitchen_is_quiet(services.clock);
  bool failed_waiting = failed_items_waiting(services.app);
  if (!quiet || failed_waiting) return AutoUpdatePass::Busy;
  if (services.policy.is_smart_app_control_on()) return AutoUpdatePass::Blocked;
  return std::nullopt;
}

}  // namespace

AutoUpdatePass run_auto_update_pass(const AutoUpdateServices& services) {
  if (auto reason = reason_not_to_install(services)) {
    if (*reason == AutoUpdatePass::Blocked) {
      state::log_info(
          "[updater] Controle Inteligente de Aplicativos ligado: atualização automática suspensa.");
    }
    return *reason;
  }
  auto ticket = InstallTicket::try_take();
  if (!ticket) return AutoUpdatePass::InstallRunning;
  auto client = services.open_client();
  if (!client) return AutoUpdatePass::NothingToInstall;
  auto found = (*client)->check();
  if (!found || !*found) return AutoUpdatePass::NothingToInstall;
  const UpdateRelease& release = **found;
  // A release equal to the rolled-back version is never tried again automatically.
  if (rolled_back_version() == release.version) return AutoUpdatePass::RolledBack;
  if (auto installable = (*client)->can_install(release); !installable) {
    state::log_info(fmt::format("[updater] Atualização automática não instalada: {}", installable.error()));
    return AutoUpdatePass::NotInstallable;
  }

  state::log_info(fmt::format("[updater] Quiet for 30 min — installing {} automatically.", release.version));
  // Written before installing so the next start can report the attempt; it is removed again below
  // when the install is called off.
  write_update_marker(release.version);
  std::optional<AutoUpdatePass> called_off_because;
  auto still_quiet = [&services, &called_off_because] {
    called_off_because = reason_not_to_install(services);
    return !called_off_because.has_value();
  };
  auto installed = (*client)->download_and_install(release, {}, still_quiet);
  if (!installed) {
    state::log_error(fmt::format("[updater] Automatic install failed: {}", installed.error()));
    return AutoUpdatePass::Failed;
  }
  if (*installed == InstallOutcome::CalledOff) {
    // Nothing was installed, so the next start has no attempt to report.
    remove_update_marker();
    // Any recorded reason other than Off or Blocked is Busy, hence the message about orders
    // arriving.
    std::string_view why = called_off_because == AutoUpdatePass::Off ? "Atualização automática desligada"
                           : called_off_because == AutoUpdatePass::Blocked
                               ? "Controle Inteligente de Aplicativos ligado"
                               : "Pedidos chegaram";
    state::log_info(fmt::format("[updater] {}: a versão {} fica para depois.", why, release.version));
    return AutoUpdatePass::CalledOff;
  }
  return AutoUpdatePass::Installed;
}

void run_auto_update_loop(const AutoUpdateServices& services, Sleeper& sleeper,
                          const std::function<bool()>& keep_going) {
  // An empty keep_going never stops the loop.
  while (!keep_going || keep_going()) {
    sleeper.sleep_for(std::chrono::duration_cast<std::chrono::milliseconds>(kAutoUpdateInterval));
    run_auto_update_pass(services);
  }
}

}  // namespace mesalo::update
