/*
 * Turns the status record into the tray's text and menus, and handles the menu's clicks. The
 * status line is chosen first; the tooltip and the full menu are both built from that one line.
 * The refresher remembers the (line, pending version) pair it last got onto the tray and only
 * calls the port when that pair changes. Menu ids set here ("open", "test", "exemplo", "update",
 * "quit") are the ones the click handler dispatches on.
 */
#include "main/tray_menu.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace mesalo::desktop {

namespace {

MenuEntry item(std::string id, std::string text, bool enabled = true) {
  return MenuEntry{
      .kind = MenuEntry::Kind::item, .id = std::move(id), .text = std::move(text), .enabled = enabled};
}

MenuEntry separator() {
  return MenuEntry{.kind = MenuEntry::Kind::separator};
}

}  // namespace

Menu first_tray_menu() {
  return {item("open", "Abrir Mesalo Impressão"), item("quit", "Sair")};
}

std::string tray_status_line(const state::BridgeStatus& status) {
  using state::Problema;
  // A reported problem takes precedence over any printer count. Only Nenhum falls through to the
  // counting below.
  switch (status.problema) {
    case Problema::SemImpressoras:
      return "Nenhuma impressora configurada neste computador";
    case Problema::DesativadoRemotamente:
      return "Impressão pausada temporariamente pela Mesalo";
    case Problema::PareamentoRevogado:
      return "Este computador foi desconectado — pareie de novo";
    case Problema::SemConexao:
      return "Sem conexão com a Mesalo";
    case Problema::Nenhum:
      break;
  }
  // For example, 1 offline printer gives "1 impressora não responde", and 2 give "2 impressoras
  // não respondem".
  const auto offline = std::ranges::count_if(status.printers, [](const auto& p) { return !p.online; });
  if (offline > 0) {
    const bool one = offline == 1;
    return fmt::format("{} impressora{} não responde{}", offline, one ? "" : "s", one ? "" : "m");
  }
  const auto total = status.printers.size();
  // Reached only when every printer is online. Zero printers still give "Tudo certo · 0
  // impressoras".
  return fmt::format("Tudo certo · {} impressora{}", total, total == 1 ? "" : "s");
}

std::string tray_tooltip(std::string_view status_line) {
  return fmt::format("Mesalo Impressão — {}", status_line);
}

Menu tray_menu(std::string_view status_line, const std::optional<std::string>& pending_version) {
  // Disabled: the header and status line are shown but cannot be clicked.
  MenuEntry header = item("header", "Mesalo Impressão", false);
  header.with_app_icon = true;
  Menu menu{std::move(header),
            item("status", std::string(status_line), false),
            separator(),
            item("open", "Abrir Mesalo Impressão"),
            item("test", "Imprimir página de teste"),
            item("exemplo", "Imprimir ticket de exemplo")};
  if (pending_version)
    menu.push_back(item("update", fmt::format("Atualizar para a versão {}", *pending_version)));
  menu.push_back(separator());
  menu.push_back(item("quit", "Sair (os pedidos param de imprimir)"));
  return menu;
}

void TrayRefresher::refresh(TrayPort& tray, const state::BridgeStatus& status,
                            const std::optional<std::string>& pending_version) {
  // With no tray there is nothing to update, and nothing is remembered.
  if (!tray.exists()) return;
  // Built before the lock is taken, so formatting does not hold it.
  Shown wanted{tray_status_line(status), pending_version};
  std::lock_guard lock(mutex_);
  if (shown_ == wanted) return;
  (void)tray.set_tooltip(tray_tooltip(wanted.status_line));
  if (!tray.set_menu(tray_menu(wanted.status_line, wanted.pending_version))) return;
  shown_ = std::move(wanted);
}

void on_tray_menu_event(state::AppHandle& app, const DesktopPorts& ports, const TrayActions& actions,
                        std::string_view item_id) {
  // Only "update" also unminimizes the window; "open" just shows and focuses it.
  if (item_id == "update") {
    if (!ports.window.exists()) return;
    (void)ports.window.show();
    (void)ports.window.unminimize();
    (void)ports.window.focus();
  } else if (item_id == "open") {
    if (!ports.window.exists()) return;
    (void)ports.window.show();
    (void)ports.window.focus();
  } else if (item_id == "test") {
    // A copy, so the task works on a snapshot of the printers rather than the live status.
    auto printers = app.status().copy().printers;
    // An empty std::function makes the click do nothing.
    if (actions.print_test_on_all_printers) actions.print_test_on_all_printers(std::move(printers));
  } else if (item_id == "exemplo") {
    auto printers = app.status().copy().printers;
    if (actions.print_example_tickets) actions.print_example_tickets(std::move(printers));
  } else if (item_id == "quit") {
    // Ends at once with code 0, so nothing after this runs.
    ports.process.exit_now(0);
  }
}

}  // namespace mesalo::desktop
