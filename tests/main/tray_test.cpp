#include "main/tray_menu.hpp"

#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "main/desktop_app.hpp"
#include "main/tray_print_tasks.hpp"
#include "state/status_setters.hpp"
#include "support/recording_desktop.hpp"
#include "support/scoped_app_data_dir.hpp"
#include "support/scoped_log_file.hpp"

namespace mesalo::desktop {
namespace {

using state::BridgeStatus;
using state::PrinterStatus;
using state::Problema;
using ::testing::ElementsAre;

PrinterStatus printer(std::string name, bool online = true) {
  PrinterStatus p;
  p.id = "id-" + name;
  p.name = std::move(name);
  p.address = "127.0.0.1:9100";
  p.online = online;
  return p;
}

BridgeStatus with(Problema problema, std::vector<PrinterStatus> printers) {
  BridgeStatus status;
  status.problema = problema;
  status.printers = std::move(printers);
  return status;
}

TEST(TrayStatusLine, OneSentencePerState) {
  struct Case {
    BridgeStatus status;
    std::string line;
  };
  const Case cases[] = {
      {with(Problema::Nenhum, {}), "Tudo certo · 0 impressoras"},
      {with(Problema::Nenhum, {printer("a")}), "Tudo certo · 1 impressora"},
      {with(Problema::Nenhum, {printer("a"), printer("b"), printer("c")}), "Tudo certo · 3 impressoras"},
      {with(Problema::Nenhum, {printer("a"), printer("b", false)}), "1 impressora não responde"},
      {with(Problema::Nenhum, {printer("a", false), printer("b", false)}), "2 impressoras não respondem"},
      {with(Problema::Nenhum, {printer("a", false), printer("b", false), printer("c", false)}),
       "3 impressoras não respondem"},
      {with(Problema::SemImpressoras, {}), "Nenhuma impressora configurada neste computador"},
      {with(Problema::DesativadoRemotamente, {printer("a")}),
       "Impressão pausada temporariamente pela Mesalo"},
      {with(Problema::PareamentoRevogado, {printer("a")}),
       "Este computador foi desconectado — pareie de novo"},
      // A problem comes before the printers' states.
      {with(Problema::SemConexao, {printer("a", false)}), "Sem conexão com a Mesalo"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_status_line(c.status), c.line);
}

std::vector<std::string> describe(const Menu& menu) {
  std::vector<std::string> out;
  for (const auto& entry : menu) {
    if (entry.kind == MenuEntry::Kind::separator) {
      out.push_back("---");
      continue;
    }
    out.push_back(entry.id + "|" + entry.text + (entry.enabled ? "" : "|disabled") +
                  (entry.with_app_icon ? "|icon" : ""));
  }
  return out;
}

TEST(TrayMenu, LayoutWithAndWithoutPendingVersion) {
  EXPECT_THAT(
      describe(tray_menu("Tudo certo · 1 impressora", std::nullopt)),
      ElementsAre("header|Mesalo Impressão|disabled|icon", "status|Tudo certo · 1 impressora|disabled", "---",
                  "open|Abrir Mesalo Impressão", "test|Imprimir página de teste",
                  "exemplo|Imprimir ticket de exemplo", "---", "quit|Sair (os pedidos param de imprimir)"));
  const auto with_update = describe(tray_menu("x", std::string("0.2.8")));
  ASSERT_EQ(with_update.size(), 9u);
  EXPECT_EQ(with_update[5], "exemplo|Imprimir ticket de exemplo");
  EXPECT_EQ(with_update[6], "update|Atualizar para a versão 0.2.8");
  EXPECT_THAT(describe(first_tray_menu()), ElementsAre("open|Abrir Mesalo Impressão", "quit|Sair"));
}

class TrayRebuild : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(desktop.ports().tray.create(kFirstTooltip, first_tray_menu())); }

  testing::RecordingDesktop desktop;
  std::optional<std::string> pending;
  DesktopApp app{desktop.ports(), [this] { return pending; }};
};

TEST_F(TrayRebuild, FirstRebuildSetsTooltipAndMenu) {
  desktop.clear_journal();
  app.refresh_tray(with(Problema::Nenhum, {printer("a"), printer("b", false)}));
  EXPECT_THAT(desktop.journal(),
              ElementsAre("tray.tooltip Mesalo Impressão — 1 impressora não responde", "tray.menu"));
  EXPECT_EQ(desktop.menu()->at(1).text, "1 impressora não responde");
}

TEST_F(TrayRebuild, SameLineAndVersionTouchNothingEvenAfterTheLoopChangedTheTooltip) {
  auto status = with(Problema::Nenhum, {printer("a")});
  app.refresh_tray(status);
  app.set_tray_tooltip("Mesalo — imprimindo pedidos");
  desktop.clear_journal();
  status.last_pedido = "Mesa 4 → Grelha";  // other fields do not count
  app.refresh_tray(status);
  EXPECT_THAT(desktop.journal(), ElementsAre());
  EXPECT_EQ(desktop.tooltip(), "Mesalo — imprimindo pedidos");
}

TEST_F(TrayRebuild, PendingVersionAloneRebuildsWithTheUpdateItem) {
  const auto status = with(Problema::Nenhum, {printer("a")});
  app.refresh_tray(status);
  pending = "0.2.8";
  app.refresh_tray(status);
  ASSERT_EQ(desktop.menu()->size(), 9u);
  EXPECT_EQ(desktop.menu()->at(6).text, "Atualizar para a versão 0.2.8");
  pending.reset();
  app.refresh_tray(status);
  EXPECT_EQ(desktop.menu()->size(), 8u);
}

TEST_F(TrayRebuild, AMenuThatCouldNotBeSetIsTriedAgain) {
  const auto status = with(Problema::SemConexao, {});
  desktop.fail_tray_menu(true);
  app.refresh_tray(status);
  EXPECT_EQ(describe(*desktop.menu()), describe(first_tray_menu()));
  desktop.fail_tray_menu(false);
  desktop.clear_journal();
  app.refresh_tray(status);
  EXPECT_THAT(desktop.journal(),
              ElementsAre("tray.tooltip Mesalo Impressão — Sem conexão com a Mesalo", "tray.menu"));
  EXPECT_EQ(desktop.menu()->at(1).text, "Sem conexão com a Mesalo");
}

TEST(TrayWithoutIcon, RebuildAndTooltipDoNothing) {
  testing::RecordingDesktop desktop;
  DesktopApp app(desktop.ports());
  app.refresh_tray(with(Problema::Nenhum, {}));
  app.set_tray_tooltip("Mesalo — conectando...");
  EXPECT_THAT(desktop.journal(), ElementsAre());
  // Once the icon exists the first rebuild still runs: nothing was remembered.
  ASSERT_TRUE(desktop.ports().tray.create(kFirstTooltip, first_tray_menu()));
  app.refresh_tray(with(Problema::Nenhum, {}));
  EXPECT_EQ(desktop.tooltip(), "Mesalo Impressão — Tudo certo · 0 impressoras");
}

TEST_F(TrayRebuild, RefreshFromStateUsesTheSharedRecord) {
  app.status().mutate([](BridgeStatus& s) { s.problema = Problema::DesativadoRemotamente; });
  app.refresh_tray_from_state();
  EXPECT_EQ(desktop.tooltip(), "Mesalo Impressão — Impressão pausada temporariamente pela Mesalo");
}

TEST_F(TrayRebuild, AProblemFromTheOrderLoopReachesTrayPageAndNotification) {
  desktop.clear_journal();
  state::set_problema(app, Problema::PareamentoRevogado);
  const auto journal = desktop.journal();
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[0], "tray.tooltip Mesalo Impressão — Este computador foi desconectado — pareie de novo");
  EXPECT_EQ(journal[1], "tray.menu");
  EXPECT_THAT(journal[2], ::testing::StartsWith(
                              "emit bridge-status {\"connected\":false,\"problema\":\"PareamentoRevogado\""));
  EXPECT_EQ(journal[3],
            "notify Computador desconectado: Os pedidos pararam de imprimir aqui. Abra a Mesalo Impressão e "
            "toque em "
            "Parear de novo.");
}

TEST_F(TrayRebuild, ConcurrentRebuildsLeaveTheTrayShowingWhatIsRemembered) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([this, i] {
      for (int round = 0; round < 20; ++round)
        app.refresh_tray(with(Problema::Nenhum, std::vector<PrinterStatus>((i + round) % 3, printer("p"))));
    });
  for (auto& thread : threads) thread.join();
  // Whatever won last, a rebuild of the line the tray shows must change nothing.
  const std::string shown = desktop.menu()->at(1).text;
  const std::size_t count = shown == "Tudo certo · 0 impressoras"  ? 0
                            : shown == "Tudo certo · 1 impressora" ? 1
                                                                   : 2;
  desktop.clear_journal();
  app.refresh_tray(with(Problema::Nenhum, std::vector<PrinterStatus>(count, printer("p"))));
  EXPECT_THAT(desktop.journal(), ElementsAre());
  EXPECT_EQ(desktop.tooltip(), "Mesalo Impressão — " + shown);
}

class TrayMenuEvents : public ::testing::Test {
 protected:
  TrayMenuEvents() {
    actions.print_test_on_all_printers = [this](std::vector<PrinterStatus> printers) {
      desktop.note("test task " + std::to_string(printers.size()));
    };
    actions.print_example_tickets = [this](std::vector<PrinterStatus> printers) {
      desktop.note("exemplo task " + std::to_string(printers.size()));
    };
    app.status().mutate([](BridgeStatus& s) { s.printers = {printer("a"), printer("b")}; });
  }
  void choose(std::string_view id) { on_tray_menu_event(app, desktop.ports(), actions, id); }

  testing::RecordingDesktop desktop;
  DesktopApp app{desktop.ports()};
  TrayActions actions;
};

TEST_F(TrayMenuEvents, EachItemDoesItsOwnThing) {
  struct Case {
    std::string id;
    std::vector<std::string> journal;
  };
  const Case cases[] = {
      {"open", {"window.show", "window.focus"}},
      {"update", {"window.show", "window.unminimize", "window.focus"}},
      {"test", {"test task 2"}},
      {"exemplo", {"exemplo task 2"}},
      {"quit", {"exit 0"}},
      {"header", {}},
      {"status", {}},
      {"Quit", {}},
  };
  for (const auto& c : cases) {
    desktop.clear_journal();
    choose(c.id);
    EXPECT_EQ(desktop.journal(), c.journal) << c.id;
  }
}

TEST_F(TrayMenuEvents, WindowItemsDoNothingWithoutTheWindow) {
  desktop.set_window_exists(false);
  choose("open");
  choose("update");
  EXPECT_THAT(desktop.journal(), ElementsAre());
}

TEST(TrayPrintTasks, TestPagesNumberedInListOrderAndCarryOnAfterAFailure) {
  testing::ScopedAppDataDir no_pairing;
  std::vector<std::string> printed;
  const agent::TestPagePrinter page =
      [&](std::string_view address, const std::optional<std::string>& nome,
          const std::optional<std::string>& praca,
          std::optional<std::uint32_t> numero) -> std::expected<void, std::string> {
    printed.push_back(std::string(address) + " " + nome.value_or("-") + " " + praca.value_or("-") + " " +
                      std::to_string(numero.value_or(0)));
    if (printed.size() == 1) return std::unexpected(std::string("IO error: recusada"));
    return {};
  };
  auto a = printer("Cozinha");
  a.address = "127.0.0.1:9101";
  auto b = printer("Bar");
  b.address = "127.0.0.1:9102";
  print_test_on_all_printers(ServiceSettings{}, {a, b}, page);
  EXPECT_THAT(printed, ElementsAre("127.0.0.1:9101 Cozinha - 1", "127.0.0.1:9102 Bar - 2"));

  printed.clear();
  print_test_on_all_printers(ServiceSettings{}, {}, page);
  EXPECT_THAT(printed, ElementsAre());
}

TEST(TrayPrintTasks, ExampleTicketStationLabelWidthAndFailureLine) {
  testing::ScopedLogFile log;
  Runtime runtime(2, 2);
  std::vector<std::string> printed;
  const ExampleTicketPrinter example = [&](std::string_view address, std::string_view praca,
                                           std::uint64_t colunas) -> tickets::PrintResult {
    printed.push_back(std::string(address) + " " + std::string(praca) + " " + std::to_string(colunas));
    if (praca == "Caixa") return std::unexpected(std::string("IO error: Connection refused"));
    return {};
  };
  auto caixa = printer("Caixa");
  caixa.colunas = 0;
  auto grelha = printer("Grelha");
  grelha.pracas = {"Churrasqueira", "Bar"};
  grelha.colunas = 33;
  auto wide = printer("Larga");
  wide.colunas = 80;
  auto narrow = printer("Estreita");
  narrow.colunas = 32;
  print_example_tickets(runtime, {caixa, grelha, wide, narrow}, example);
  EXPECT_THAT(printed, ElementsAre("127.0.0.1:9100 Caixa 32", "127.0.0.1:9100 Churrasqueira 33",
                                   "127.0.0.1:9100 Larga 80", "127.0.0.1:9100 Estreita 32"));
  EXPECT_THAT(log.messages(),
              ElementsAre("ERRO [print-bridge] ticket de exemplo em Caixa: IO error: Connection refused"));
}

TEST(TrayPrintTasks, ActionsRunTheTasksOnTheRunTime) {
  testing::ScopedAppDataDir no_pairing;
  Runtime runtime(2, 2);
  std::promise<std::vector<std::string>> done;
  std::vector<std::string> printed;
  const agent::TestPagePrinter page =
      [&](std::string_view address, const std::optional<std::string>&, const std::optional<std::string>&,
          std::optional<std::uint32_t> numero) -> std::expected<void, std::string> {
    printed.push_back(std::string(address) + " " + std::to_string(numero.value_or(0)));
    if (printed.size() == 2) done.set_value(printed);
    return {};
  };
  const auto actions = tray_print_actions(ServiceSettings{}, runtime, page, {});
  actions.print_test_on_all_printers({printer("a"), printer("b")});
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_THAT(future.get(), ElementsAre("127.0.0.1:9100 1", "127.0.0.1:9100 2"));
}

}  // namespace
}  // namespace mesalo::desktop
