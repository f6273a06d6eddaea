// The dashboard-request loop's cycles: tenant look-up, the search and log stages, back-off and
// the end when a newer order loop takes over.
#include "painel/painel_loop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "painel/diagnostico.hpp"
#include "painel/painel_fixture.hpp"

namespace mesalo::painel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

struct PainelLoopTest : ::testing::Test {
  testing::PainelRestaurant r;

  std::size_t reads(std::string_view table) const {
    return r.backend.requests(std::string("/rest/v1/") + std::string(table)).size();
  }
};

TEST_F(PainelLoopTest, TheLogStageRunsEveryFourthCycleCountingCyclesWithoutATenant) {
  // The tenant look-up fails in cycles 0 and 1.
  r.backend.inject({.method = "GET", .path = "/rest/v1/computers"}, fake::Fault::server_error(503), 2);
  PainelLoop loop(r.services(), r.context());
  std::vector<std::size_t> log_reads;
  std::vector<std::size_t> search_reads;
  for (int cycle = 0; cycle < 9; ++cycle) {
    ASSERT_TRUE(loop.run_cycle());
    log_reads.push_back(reads("impressao_logs_pedidos"));
    search_reads.push_back(reads("impressao_pedidos_busca"));
  }
  EXPECT_THAT(log_reads, ElementsAre(0, 0, 0, 0, 1, 1, 1, 1, 2));
  EXPECT_THAT(search_reads, ElementsAre(0, 0, 1, 2, 3, 4, 5, 6, 7));
  // Read once it was known, never again.
  EXPECT_EQ(reads("computers"), 3u);
  EXPECT_EQ(loop.tenant_id(), r.tenant);
}

TEST_F(PainelLoopTest, AnUploadThatCannotBeSentIsSentAgainOnlyAtTheNextLogStage) {
  const auto id = r.add_log_request("A-1");
  r.backend.inject({.method = "POST"}, fake::Fault::close_connection(), 100);
  PainelLoop loop(r.services(), r.context());
  std::vector<std::size_t> uploads;
  for (int cycle = 0; cycle < 9; ++cycle) {
    ASSERT_TRUE(loop.run_cycle());
    std::size_t posts = 0;
    for (const auto& request : r.backend.journal()) posts += request.method == "POST";
    uploads.push_back(posts);
  }
  EXPECT_THAT(uploads, ElementsAre(1, 1, 1, 1, 2, 2, 2, 2, 3));
  EXPECT_EQ(r.field("impressao_logs_pedidos", id, "status"), "pendente");
}

TEST_F(PainelLoopTest, EachCycleUsesTheTokenAsTheOrderLoopLastRenewedIt) {
  auto context = r.context();
  PainelLoop loop(r.services(), context);
  loop.run_cycle();
  const std::string renewed = r.backend.issue_token(r.computer.email);
  context.token->replace(renewed);
  loop.run_cycle();
  auto searches = r.backend.requests("/rest/v1/impressao_pedidos_busca");
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_EQ(searches[0].header("Authorization"), "Bearer " + r.token);
  EXPECT_EQ(searches[1].header("Authorization"), "Bearer " + renewed);
}

TEST_F(PainelLoopTest, ATableTheBackendLacksIsLeftAloneForTenMinutes) {
  r.backend.inject(
      {.method = "GET", .path = "/rest/v1/impressao_pedidos_busca"},
      fake::Fault::answer_json(404, {{"code", "42P01"}, {"message", "relation does not exist"}}));
  PainelLoop loop(r.services(), r.context());
  loop.run_cycle();
  r.monotonic += 599s;
  loop.run_cycle();
  EXPECT_EQ(reads("impressao_pedidos_busca"), 1u);
  // The log stage is not muted with it.
  EXPECT_EQ(reads("impressao_logs_pedidos"), 1u);
  r.monotonic += 1s;
  loop.run_cycle();
  EXPECT_EQ(reads("impressao_pedidos_busca"), 2u);
  EXPECT_THAT(
      r.log.messages(),
      ElementsAre("[painel] impressao_pedidos_busca: indisponível no servidor (404 Not Found); tento de novo "
                  "em 10 min."));
}

TEST_F(PainelLoopTest, OutsideTicketNumbersReachTheLogAndTheUploadsGoOn) {
  // The first request's number is logged as read once it is served; the next log stage reads
  // that line back, redacts it and uploads it.
  const std::string long_number = "token=" + std::string(40'000, 'a');
  const std::string forging_number = "B-2\n2099-01-01 00:00:00Z [print-bridge] linha forjada";
  auto first = r.add_log_request(long_number);
  PainelLoop loop(r.services(), r.context());
  ASSERT_TRUE(loop.run_cycle());
  EXPECT_EQ(r.field("impressao_logs_pedidos", first, "status"), "enviado");

  auto second = r.add_log_request(forging_number);
  for (std::uint32_t cycle = 1; cycle <= kLogStageEvery; ++cycle) ASSERT_TRUE(loop.run_cycle());
  EXPECT_EQ(r.field("impressao_logs_pedidos", second, "status"), "enviado");
  auto stored = r.backend.object("diagnosticos",
                                 build_diagnostico_path(r.tenant, forging_number, r.computer.computer_id));
  ASSERT_TRUE(stored.has_value());
  const std::string log_part = stored->body.substr(stored->body.find("\n\n"));
  EXPECT_THAT(log_part, ::testing::HasSubstr("Z [painel] registro do chamado token=[removido]\n"));
  EXPECT_THAT(log_part, ::testing::Not(::testing::HasSubstr("aaaaaaaa")));

  ASSERT_TRUE(loop.run_cycle());
  EXPECT_THAT(
      r.log.messages(),
      ElementsAre("[painel] registro do chamado " + long_number + ": enviado",
                  "[painel] registro do chamado B-2 2099-01-01 00:00:00Z [print-bridge] linha forjada: "
                  "enviado"));
}

TEST_F(PainelLoopTest, TheLoopEndsWhenANewerOrderLoopStarts) {
  auto services = &r.services();
  r.sleeper.meanwhile = [&] {
    if (r.sleeper.sleeps.size() == 2) print_bridge::BRIDGE_GENERATION.fetch_add(1);
  };
  run_painel_loop(*services, r.context());
  EXPECT_EQ(r.sleeper.sleeps, (std::vector<std::chrono::milliseconds>{8s, 8s}));
  EXPECT_EQ(reads("impressao_pedidos_busca"), 2u);
}

}  // namespace
}  // namespace mesalo::painel
