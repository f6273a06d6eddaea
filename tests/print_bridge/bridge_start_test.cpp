// A new pairing starts a real order loop that signs in with the credential just saved.
#include "print_bridge/bridge_start.hpp"

#include <gtest/gtest.h>

#include "agent/pairing.hpp"
#include "print_bridge/order_loop.hpp"
#include "print_bridge/signals.hpp"
#include "state/local_files.hpp"
#include "support/fake_backend/fake_backend.hpp"
#include "support/manual_clock.hpp"
#include "support/recording_app_handle.hpp"
#include "support/recording_sleeper.hpp"
#include "support/scoped_app_data_dir.hpp"

namespace mesalo::print_bridge {
namespace {

using namespace std::chrono_literals;

// The test follows the pairing callback into spawn_print_bridge and then checks what the fake
// backend received, so it proves that a real sign-in and cycle took place rather than inspecting
// the loop itself.
TEST(BridgeStart, ConnectingAComputerStartsItsOrderLoop) {
  // The signals are process-wide atomics shared by every test; resetting them here and at the end
  // keeps this test's generation bump from retiring loops in other tests.
  reset_signals_for_tests();
  fake::FakeBackend backend;
  std::string tenant = backend.add_tenant("Cantina Boa");
  backend.add_pairing_code("ABC123", tenant);
  testing::ScopedAppDataDir data_dir;
  testing::RecordingAppHandle app;
  testing::ManualClock clock = testing::ManualClock::at_unix_seconds(1797170820);
  testing::RecordingSleeper sleeper;
  // After its first cycle the loop is retired, as a newer pairing would do.
  sleeper.meanwhile = [] { BRIDGE_GENERATION.fetch_add(1); };

  std::optional<TaskHandle<void>> loop;
  auto services = std::make_shared<BridgeServices>(BridgeServices{.app = app,
                                                                  .client = std::make_shared<HttpClient>(),
                                                                  .settings = backend.settings(),
                                                                  .printers = tickets::system_printer_port(),
                                                                  .clock = clock,
                                                                  .sleeper = sleeper});
  // The callback gets the pairing that connect_computer stored, and only there is the loop
  // spawned; if it is never called, `loop` stays empty and the check two lines below stops the
  // test.
  auto connected =
      agent::connect_computer(app, backend.settings(), "ABC123",
                              [&](const state::StoredPairing& p) { loop = spawn_print_bridge(services, p); });
  ASSERT_TRUE(connected.has_value()) << connected.error();
  ASSERT_TRUE(loop.has_value());
  // The loop ends only because the sleeper's hook bumped the generation during its first sleep, so
  // a timeout here means the retirement went unnoticed; the 10 s bound keeps a hang from stalling
  // the suite.
  ASSERT_TRUE(loop->wait_until(std::chrono::steady_clock::now() + 10s));

  // The loop signed in with the stored credential, reported its heartbeat and ran a cycle.
  auto stored = state::load_pairing();
  ASSERT_TRUE(stored.has_value());
  auto sign_ins = backend.requests("/auth/v1/token");
  ASSERT_FALSE(sign_ins.empty());
  EXPECT_EQ(sign_ins.back().json_body()["email"], stored->email);
  auto heartbeats = backend.requests("/rest/v1/rpc/heartbeat_computer");
  // Exactly one heartbeat: the generation bump during the only sleep stops the loop before a
  // second cycle could report again.
  ASSERT_EQ(heartbeats.size(), 1u);
  EXPECT_EQ(heartbeats.front().json_body()["p_token"], stored->token);
  EXPECT_EQ(sleeper.sleeps, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(kCycleSleep)}));
  EXPECT_EQ(app.tooltips().back(), "Mesalo — imprimindo pedidos");
  reset_signals_for_tests();
}

}  // namespace
}  // namespace mesalo::print_bridge
