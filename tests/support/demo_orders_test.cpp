// The demo's restaurant: its printer is tied to a computer right after the computer's first
// read of its printers (the pairing's own), so that every later read finds it.
#include "support/fake_backend/demo_orders.hpp"

#include <gtest/gtest.h>

#include <vector>

#include <fmt/format.h>

#include "support/http_client.hpp"

namespace mesalo::fake {
namespace {

// A fresh FakeBackend with one seeded restaurant for each test. The tie hook is installed in
// SetUp, before any test code reads printers, so the test's first read is also the hook's first.
class DemoRestaurant : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records the name of each computer that the hook reports. The tests expect exactly one entry
    // after a tie and none otherwise.
    tie_printer_after_first_printer_read(backend, seeded, "127.0.0.1:9100",
                                         [this](const std::string& name) { announced.push_back(name); });
  }

  // The program's read of a computer's printers, with that computer's session; the answer's
  // addresses.
  std::vector<std::string> read_printers(const PairedComputer& computer) {
    HttpRequest request;
    request.method = HttpMethod::Get;
    request.url = fmt::format("{}/rest/v1/printers?select=id,address&computer_id=eq.{}", backend.url(),
                              computer.computer_id);
    request.add_header("apikey", backend.api_key());
    request.add_header("Authorization", "Bearer " + backend.issue_token(computer.email));
    auto response = client.send(request);
    std::vector<std::string> addresses;
    // A transport failure, any non-200 status or a missing body all collapse into the single
    // marker "(no answer)", which a test can compare against directly.
    if (!response || response->status != 200 || !response->body) return {"(no answer)"};
    // A body that does not parse counts as an empty array, giving no addresses instead of a
    // failure.
    for (const json::Json& row : json::parse_lenient(*response->body).value_or(json::Json::array()))
      addresses.push_back(row.value("address", ""));
    return addresses;
  }

  std::vector<json::Json> printers_of(const PairedComputer& computer) {
    return backend.rows_where("printers", "computer_id", computer.computer_id);
  }

  FakeBackend backend;
  // Initialized from `backend`, which is declared earlier and so already exists; reordering these
  // members would break that.
  SeededRestaurant seeded = seed_restaurant(backend);
  HttpClient client;
  std::vector<std::string> announced;
};

TEST_F(DemoRestaurant, TheFirstReadFindsNoPrinterAndEveryLaterReadFindsTheOneTied) {
  PairedComputer caixa = backend.add_computer(seeded.tenant_id, "Caixa");
  auto early = make_kitchen_order(backend, seeded);
  // No computer has read its printers yet, so no printer is tied and no kitchen order can be made.
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error(), "nenhum computador pareado com impressora ainda");

  EXPECT_EQ(read_printers(caixa), std::vector<std::string>{}) << "the pairing's own read";
  EXPECT_EQ(read_printers(caixa), std::vector<std::string>{"127.0.0.1:9100"});
  // A third read still returns one address; with the single printer row checked below, this shows
  // the tie happened only once.
  EXPECT_EQ(read_printers(caixa), std::vector<std::string>{"127.0.0.1:9100"}) << "tied once";
  std::vector<json::Json> printers = printers_of(caixa);
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(printers.front()["connection"], "network");
  // Every praca of the seeded restaurant must point at the newly tied printer.
  for (const std::string& praca : seeded.praca_ids)
    EXPECT_EQ((*backend.row("pracas", praca))["printer_id"], printers.front()["id"]);
  EXPECT_EQ(announced, std::vector<std::string>{"Caixa"});
  EXPECT_TRUE(make_kitchen_order(backend, seeded).has_value());
}

TEST_F(DemoRestaurant, OtherReadsAndOtherRestaurantsTieNothing) {
  PairedComputer caixa = backend.add_computer(seeded.tenant_id, "Caixa");
  // A computer of another tenant, whose reads must not tie a printer to the seeded restaurant.
  PairedComputer alheio = backend.add_computer(backend.add_tenant("Outro restaurante"), "Alheio");
  read_printers(alheio);
  read_printers(alheio);
  // Makes Caixa's next printer read fail with 503, checking that a failed read does not count as
  // the first read.
  backend.inject({.method = "GET", .path = "/rest/v1/printers"}, Fault::server_error(503));
  EXPECT_EQ(read_printers(caixa), std::vector<std::string>{"(no answer)"});

  EXPECT_TRUE(backend.rows("printers").empty()) << "a failed read is not the first read";
  EXPECT_TRUE(announced.empty());
}

}  // namespace
}  // namespace mesalo::fake
