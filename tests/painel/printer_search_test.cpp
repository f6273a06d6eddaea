// The dashboard's printer search against the fake backend, with scripted discovery steps.
#include "painel/printer_search.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/requests.hpp"
#include "backend/url.hpp"
#include "painel/painel_fixture.hpp"
#include "painel/painel_start.hpp"
#include "support/fake_printer.hpp"
#include "support/loopback_prober.hpp"
#include "support/run_program.hpp"

namespace mesalo::painel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::found;
using ::testing::HasSubstr;

struct PrinterSearchTest : ::testing::Test {
  testing::PainelRestaurant r;
  RunningSteps running;

  std::string stamp(std::chrono::seconds ago) const {
    return fake::format_timestamp(r.backend.now_micros() - std::chrono::microseconds(ago).count());
  }
  void search() { run_search_stage(r.services(), running, {r.token, r.tenant, r.computer.computer_id}); }
  std::vector<std::string> found_rows() const {
    std::vector<std::string> out;
    for (const auto& row :
         r.backend.rows_where("impressoras_encontradas", "computer_id", r.computer.computer_id))
      out.push_back(row["connection"].get<std::string>() + " " + row["address"].get<std::string>() + " " +
                    row["nome"].get<std::string>() + " " + row["modelo"].dump());
    std::ranges::sort(out);
    return out;
  }
};

TEST_F(PrinterSearchTest, AllStepsSucceed_RequestsOnTheWire) {
  auto a = r.add_search_request(stamp(30s));
  auto b = r.add_search_request(stamp(20s));
  const std::string newest = stamp(10s);
  auto c = r.add_search_request(newest);
  r.add_found_row("network", "127.0.0.77", stamp(1h));  // gone from the network since
  r.add_found_row("serial", "serial:/dev/ttyS9", stamp(1h));
  r.steps[0].answer = {
      {found("127.0.0.5", "TM-T20", "network", "TM-T20"), found("127.0.0.6", "127.0.0.6", "network")},
      std::nullopt};
  r.steps[1].answer = {{found("winspool:Cozinha", "Cozinha", "windows")}, std::nullopt};
  r.steps[2].answer = {{found("serial:/dev/ttyUSB0", "/dev/ttyUSB0 (USB)", "serial")}, std::nullopt};
  search();

  const std::string key = r.backend.api_key();
  auto journal = r.backend.journal();
  ASSERT_EQ(journal.size(), 5u);
  for (const auto& e : journal) {
    EXPECT_EQ(e.header("apikey"), key) << e.target;
    EXPECT_EQ(e.header("Authorization"), "Bearer " + r.token) << e.target;
  }
  const std::string ids = fmt::format("in.(%22{}%22,%22{}%22,%22{}%22)", a, b, c);
  EXPECT_EQ(journal[0].method + " " + journal[0].target,
            "GET /rest/v1/impressao_pedidos_busca?select=id,criado_em&computer_id=eq." +
                r.computer.computer_id + "&status=eq.pendente&order=criado_em.asc");
  EXPECT_EQ(journal[1].method + " " + journal[1].target,
            "PATCH /rest/v1/impressao_pedidos_busca?id=" + ids + "&status=eq.pendente");
  EXPECT_EQ(journal[1].body, R"({"status":"procurando"})");
  EXPECT_EQ(journal[2].method + " " + journal[2].target,
            "POST /rest/v1/impressoras_encontradas?on_conflict=computer_id,connection,address");
  EXPECT_EQ(journal[2].header("Prefer"), "resolution=merge-duplicates,return=minimal");
  EXPECT_EQ(journal[2].header("Content-Type"), "application/json");
  const std::string row_head =
      fmt::format(R"({{"tenant_id":"{}","computer_id":"{}",)", r.tenant, r.computer.computer_id);
  EXPECT_EQ(
      journal[2].body,
      "[" + row_head +
          R"("connection":"network","address":"127.0.0.5","nome":"TM-T20","modelo":"TM-T20","visto_em":"now"},)" +
          row_head +
          R"("connection":"network","address":"127.0.0.6","nome":"127.0.0.6","modelo":null,"visto_em":"now"},)" +
          row_head +
          R"("connection":"windows","address":"winspool:Cozinha","nome":"Cozinha","modelo":null,"visto_em":"now"},)" +
          row_head +
          R"x("connection":"serial","address":"serial:/dev/ttyUSB0","nome":"/dev/ttyUSB0 (USB)","modelo":null,"visto_em":"now"}])x");
  EXPECT_EQ(journal[3].method + " " + journal[3].target,
            "DELETE /rest/v1/impressoras_encontradas?computer_id=eq." + r.computer.computer_id +
                "&visto_em=lt." + backend::percent_encode(newest) +
                "&connection=in.(%22network%22,%22windows%22,%22serial%22)");
  EXPECT_EQ(journal[4].method + " " + journal[4].target,
            "PATCH /rest/v1/impressao_pedidos_busca?id=" + ids + "&status=eq.procurando");
  EXPECT_EQ(journal[4].body, R"({"status":"concluida","encontradas":4,"concluido_em":"now","erro":null})");

  EXPECT_THAT(found_rows(),
              ElementsAre("network 127.0.0.5 TM-T20 \"TM-T20\"", "network 127.0.0.6 127.0.0.6 null",
                          "serial serial:/dev/ttyUSB0 /dev/ttyUSB0 (USB) null",
                          "windows winspool:Cozinha Cozinha null"));
  for (const auto& id : {a, b, c}) {
    EXPECT_EQ(r.field("impressao_pedidos_busca", id, "status"), "concluida");
    EXPECT_EQ(r.field("impressao_pedidos_busca", id, "encontradas"), "4");
  }
  EXPECT_THAT(r.log.messages(), ElementsAre("[painel] procurando impressoras (3 pedido(s))",
                                            "[painel] busca concluida: 4 impressora(s)"));
}

TEST_F(PrinterSearchTest, ThisComputersNetworkStepSavesThePrintersOfItsSubnet) {
  testing::FakePrinter named({.host = "127.0.0.20"});
  testing::FakePrinter plain({.host = "127.0.0.21", .port = named.port()});
  named.set_model_reply(std::vector<std::uint8_t>{'_', 'T', 'M', '-', 'T', '2', '0', 0});
  plain.set_mode(testing::FakePrinter::Mode::Silent);
  testing::LoopbackProber prober;
  r.steps[2].answer = {{found("serial:/dev/ttyUSB0", "/dev/ttyUSB0 (USB)", "serial")}, std::nullopt};
  r.services().steps.front() =
      system_search_steps({.local_address = [] { return printers::parse_ipv4("127.0.0.1"); },
                           .port = named.port(),
                           .prober = prober},
                          *r.runtime)
          .front();
  r.add_found_row("network", "127.0.0.77", stamp(1h));  // no longer answers
  r.services().search_deadline = 30s;  // a whole sweep plus the model queries on a loaded machine
  auto id = r.add_search_request(stamp(5s));
  search();

  EXPECT_EQ(r.field("impressao_pedidos_busca", id, "status"), "concluida");
  EXPECT_EQ(r.field("impressao_pedidos_busca", id, "erro"), "null");
  EXPECT_EQ(r.field("impressao_pedidos_busca", id, "encontradas"), "3");
  EXPECT_THAT(found_rows(),
              ElementsAre("network 127.0.0.20 TM-T20 \"TM-T20\"", "network 127.0.0.21 127.0.0.21 null",
                          "serial serial:/dev/ttyUSB0 /dev/ttyUSB0 (USB) null"));
  EXPECT_THAT(prober.refused(), ::testing::IsEmpty());
}

TEST_F(PrinterSearchTest, WithoutANetworkTheNetworkStepKeepsItsRows) {
  testing::LoopbackProber prober;
  r.services().steps.front() =
      system_search_steps(
          {.local_address = [] { return std::optional<printers::Ipv4Address>(); }, .prober = prober},
          *r.runtime)
          .front();
  r.add_found_row("network", "127.0.0.77", stamp(1h));
  auto id = r.add_search_request(stamp(5s));
  search();

  EXPECT_EQ(r.field("impressao_pedidos_busca", id, "status"), "concluida");
  EXPECT_EQ(r.field("impressao_pedidos_busca", id, "erro"),
            std::string("rede: ") + std::string(printers::kNoActiveNetwork));
  EXPECT_THAT(found_rows(), ElementsAre("network 127.0.0.77 127.0.0.77 null"));
  EXPECT_EQ(prober.sweeps(), 0u);
}

TEST_F(PrinterSearchTest, AStepPastTheDeadlineKeepsTheRowsOfItsKind) {
  auto id = r.add_search_request(stamp(5s));
  r.add_found_row("network", "127.0.0.9", stamp(1h));
  r.add_found_row("windows", "winspool:Velha", stamp(1h));
  r.add_found_row("serial", "serial:/dev/ttyS4", stamp(1h));
  r.steps[0].hold = std::make_shared<testing::Gate>();
  r.steps[1].answer = {{}, std::string("EnumPrinters falhou: cups fora do ar")};
  r.steps[2].answer = {{found("serial:/dev/ttyS5", "/dev/ttyS5", "serial")}, std::nullopt};
  auto started = std::chrono::steady_clock::now();
  search();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  // Only the serial step settled: the other kinds keep what an earlier search saw.
  EXPECT_THAT(found_rows(),
              ElementsAre("network 127.0.0.9 127.0.0.9 null", "serial serial:/dev/ttyS5 /dev/ttyS5 null",
                          "windows winspool:Velha winspool:Velha null"));
  const std::string errors = "rede: demorou mais de 1 s · Windows: EnumPrinters falhou: cups fora do ar";
  EXPECT_EQ(r.field("impressao_pedidos_busca", id, "status"), "concluida");
  EXPECT_EQ(r.field("impressao_pedidos_busca", id, "erro"), errors);
  EXPECT_EQ(r.log.messages().back(), "[painel] busca concluida: 1 impressora(s) · " + errors);
}

TEST_F(PrinterSearchTest, NoStepSettlesSoNothingIsDropped) {
  auto id = r.add_search_request(stamp(5s));
  r.add_found_row("serial", "serial:/dev/ttyS4", stamp(1h));
  for (auto& step : r.steps) step.hold = std::make_shared<testing::Gate>();
  search();
  EXPECT_TRUE(r.backend.requests("/rest/v1/impressoras_encontradas").empty());
  EXPECT_EQ(found_rows().size(), 1u);
  EXPECT_EQ(r.field("impressao_pedidos_busca", id, "erro"),
            "rede: demorou mais de 1 s · Windows: demorou mais de 1 s · serial: demorou mais de 1 s");
  EXPECT_EQ(r.field("impressao_pedidos_busca", id, "encontradas"), "0");
}

TEST_F(PrinterSearchTest, AStepStillRunningFromTheLastSearchIsNotStartedAgain) {
  r.add_search_request(stamp(9s));
  r.steps[0].hold = std::make_shared<testing::Gate>();
  search();
  auto second = r.add_search_request(stamp(1s));
  search();
  EXPECT_EQ(*r.steps[0].starts, 1);
  EXPECT_EQ(*r.steps[1].starts, 2);
  EXPECT_EQ(r.field("impressao_pedidos_busca", second, "erro"), "rede: demorou mais de 1 s");

  // Once it has ended, the next search starts it afresh.
  r.steps[0].hold->open();
  auto third = r.add_search_request(stamp(0s));
  ASSERT_TRUE(testing::eventually([&] { return !running.still_running(0); }))
      << "the opened step did not end";
  search();
  EXPECT_EQ(*r.steps[0].starts, 2);
  EXPECT_EQ(r.field("impressao_pedidos_busca", third, "erro"), "null");
}

TEST_F(PrinterSearchTest, AStepThatDiesKeepsTheRowsOfItsKind) {
  auto id = r.add_search_request(stamp(5s));
  r.add_found_row("serial", "serial:/dev/ttyS4", stamp(1h));
  r.add_found_row("windows", "winspool:Velha", stamp(1h));
  auto& services = r.services();
  services.steps[2].run = []() -> printers::SearchStepResult { throw std::runtime_error("lister crashed"); };
  search();
  EXPECT_EQ(r.field("impressao_pedidos_busca", id, "erro"), "serial: tarefa interrompida");
  EXPECT_THAT(found_rows(), ElementsAre("serial serial:/dev/ttyS4 serial:/dev/ttyS4 null"));
}

TEST_F(PrinterSearchTest, TheSamePrinterFoundTwiceIsSavedOnce) {
  auto id = r.add_search_request(stamp(5s));
  r.steps[0].answer = {
      {found("127.0.0.5", "TM-T20", "network", "TM-T20"), found("127.0.0.5", "127.0.0.5", "network")},
      std::nullopt};
  r.steps[2].answer = {{found("127.0.0.5", "mesmo endereço, outra conexão", "serial")}, std::nullopt};
  search();
  EXPECT_EQ(r.field("impressao_pedidos_busca", id, "status"), "concluida");
  EXPECT_EQ(r.field("impressao_pedidos_busca", id, "encontradas"), "2");
  EXPECT_THAT(found_rows(), ElementsAre("network 127.0.0.5 TM-T20 \"TM-T20\"",
                                        "serial 127.0.0.5 mesmo endereço, outra conexão null"));
}

TEST_F(PrinterSearchTest, AFailedSaveClosesWithErrorAndDropsNothing) {
  auto id = r.add_search_request(stamp(5s));
  r.add_found_row("network", "127.0.0.9", stamp(1h));
  r.steps[0].answer = {{found("127.0.0.5", "127.0.0.5", "network")}, std::nullopt};
  r.backend.inject({.method = "POST", .path = "/rest/v1/impressoras_encontradas"},
                   fake::Fault::server_error(500));
  search();
  EXPECT_TRUE(r.backend.requests("/rest/v1/impressoras_encontradas").size() == 1u);
  EXPECT_EQ(r.field("impressao_pedidos_busca", id, "status"), "erro");
  EXPECT_EQ(r.field("impressao_pedidos_busca", id, "erro"), "Não foi possível gravar o resultado.");
  EXPECT_EQ(r.log.messages().back(), "[painel] busca erro: 1 impressora(s)");
}

TEST_F(PrinterSearchTest, ClaimAndReadFailuresLeaveTheRequestsPending) {
  auto id = r.add_search_request(stamp(5s));
  r.backend.inject({.method = "PATCH", .path = "/rest/v1/impressao_pedidos_busca"},
                   fake::Fault::server_error(503));
  search();
  r.backend.inject({.method = "GET", .path = "/rest/v1/impressao_pedidos_busca"},
                   fake::Fault::close_connection());
  search();
  EXPECT_EQ(*r.steps[0].starts, 0);
  EXPECT_EQ(r.field("impressao_pedidos_busca", id, "status"), "pendente");
  EXPECT_TRUE(r.log.messages().empty());
}

// The quoted in-list keeps commas, parentheses and quotes inside their value at the backend.
TEST(InListQuoting, ValuesWithListSyntaxMatchOnlyThemselves) {
  fake::FakeBackend backend;
  auto tenant = backend.add_tenant("Cantina Boa");
  auto computer = backend.add_computer(tenant);
  const std::vector<std::string> names = {"Bar, cozinha", "Forno (2)", R"(Caixa "A" \ 1)", "Bar"};
  for (const auto& name : names) {
    backend.insert("printers", {{"tenant_id", tenant},
                                {"computer_id", computer.computer_id},
                                {"name", name},
                                {"connection", "network"},
                                {"address", "127.0.0.1"}});
  }
  HttpClient client;
  auto ask = [&](std::vector<std::string> wanted) {
    auto url = backend::Url::rest(backend.url(), "printers").select("name").in_quoted("name", wanted);
    auto sent = client.send(
        backend::build_get_request(backend.api_key(), backend.issue_token(computer.email), url.str()));
    std::vector<std::string> got;
    for (const auto& row : json::Json::parse(*sent->body)) got.push_back(row["name"]);
    std::ranges::sort(got);
    return got;
  };
  EXPECT_THAT(ask({"Bar, cozinha"}), ElementsAre("Bar, cozinha"));
  EXPECT_THAT(ask({"Forno (2)", R"(Caixa "A" \ 1)"}), ElementsAre(R"(Caixa "A" \ 1)", "Forno (2)"));
  EXPECT_THAT(ask({"cozinha"}), ElementsAre());
}

}  // namespace
}  // namespace mesalo::painel
