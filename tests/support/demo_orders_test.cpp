// The demo's restaurant: its printer is tied to a computer when that computer first comes
// online, before the computer's order loop reads its printers.
#include "support/fake_backend/demo_orders.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/http_client.hpp"

namespace mesalo::fake {
namespace {

class DemoRestaurant : public ::testing::Test {
 protected:
  void SetUp() override {
    attach_printer_when_computers_come_online(backend, seeded, "127.0.0.1:9100",
                                              [this](const std::string& name) { announced.push_back(name); });
  }

  json::Json heartbeat(const std::string& pairing_token) {
    HttpRequest request;
    request.method = HttpMethod::Post;
    request.url = backend.url() + "/rest/v1/rpc/heartbeat_computer";
    request.add_header("apikey", backend.api_key());
    request.add_header("Authorization", "Bearer " + backend.api_key());
    request.add_header("Content-Type", "application/json");
    request.body = json::dump({{"p_token", pairing_token}, {"p_os", "linux"}, {"p_app_version", "0.2.7"}});
    auto response = client.send(request);
    if (!response || !response->body) return nullptr;
    return json::parse_lenient(*response->body).value_or(nullptr);
  }

  std::vector<json::Json> printers_of(const PairedComputer& computer) {
    return backend.rows_where("printers", "computer_id", computer.computer_id);
  }

  FakeBackend backend;
  SeededRestaurant seeded = seed_restaurant(backend);
  HttpClient client;
  std::vector<std::string> announced;
};

TEST_F(DemoRestaurant, AComputerGetsThePrinterOnItsFirstHeartbeatAndOnlyOnce) {
  PairedComputer caixa = backend.add_computer(seeded.tenant_id, "Caixa");
  EXPECT_TRUE(printers_of(caixa).empty()) << "nothing before the computer comes online";
  auto early = make_kitchen_order(backend, seeded);
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error(), "nenhum computador pareado com impressora ainda");

  EXPECT_EQ(heartbeat(caixa.token), json::Json({{"ok", true}})) << "the heartbeat's own answer is kept";
  std::vector<json::Json> printers = printers_of(caixa);
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(printers.front()["address"], "127.0.0.1:9100");
  EXPECT_EQ(printers.front()["connection"], "network");
  for (const std::string& praca : seeded.praca_ids)
    EXPECT_EQ((*backend.row("pracas", praca))["printer_id"], printers.front()["id"]);
  EXPECT_EQ(announced, std::vector<std::string>{"Caixa"});
  EXPECT_TRUE(make_kitchen_order(backend, seeded).has_value());

  heartbeat(caixa.token);
  EXPECT_EQ(printers_of(caixa).size(), 1u);
  EXPECT_EQ(announced.size(), 1u);
}

TEST_F(DemoRestaurant, RefusedHeartbeatsAndOtherRestaurantsGetNoPrinter) {
  PairedComputer revogado = backend.add_computer(seeded.tenant_id, "Revogado");
  backend.update("computers", revogado.computer_id, {{"revogado", true}});
  PairedComputer alheio = backend.add_computer(backend.add_tenant("Outro restaurante"), "Alheio");

  EXPECT_EQ(heartbeat(revogado.token), json::Json({{"ok", false}}));
  EXPECT_EQ(heartbeat(alheio.token), json::Json({{"ok", true}}));
  EXPECT_EQ(heartbeat("desconhecido"), json::Json({{"ok", false}}));

  EXPECT_TRUE(printers_of(revogado).empty());
  EXPECT_TRUE(printers_of(alheio).empty());
  EXPECT_TRUE(backend.rows("printers").empty());
  EXPECT_TRUE(announced.empty());
}

}  // namespace
}  // namespace mesalo::fake
