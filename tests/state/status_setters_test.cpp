/*
 * Tests the status setters against RecordingAppHandle, a fake that journals tray refreshes,
 * emitted events and notifications, and whether each happened while the status lock was held. A
 * real change of problema refreshes the tray, emits "bridge-status", and only when entering
 * PareamentoRevogado sends a notification, in that order, with the lock released for all three.
 * Setting the value already held does nothing, failures to emit or notify are ignored, and
 * concurrent setters announce a change only once.
 */
#include "state/status_setters.hpp"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/recording_app_handle.hpp"

namespace mesalo::state {
namespace {

using testing::AppCall;
using ::testing::ElementsAre;
using ::testing::Pair;
using testing::RecordingAppHandle;

// The exact notification body expected when the pairing is revoked.
constexpr const char* kRevokedBody =
    "Os pedidos pararam de imprimir aqui. Abra a Mesalo Impressão e toque em Parear de novo.";

// The tenant name shows that the emitted JSON carries the rest of the status, not only problema.
BridgeStatus with_problema(Problema problema) {
  BridgeStatus status;
  status.problema = problema;
  status.tenant_nome = "Cantina";
  return status;
}

TEST(SetProblema, RevocationRebuildsTrayThenEmitsThenNotifiesWithTheLockReleased) {
  RecordingAppHandle app(with_problema(Problema::SemConexao));
  set_problema(app, Problema::PareamentoRevogado);

  EXPECT_THAT(app.summaries(),
              ElementsAre("tray", "event: bridge-status", "notification: Computador desconectado"));
  EXPECT_FALSE(app.any_call_under_status_lock());
  EXPECT_EQ(app.status().copy().problema, Problema::PareamentoRevogado);
  ASSERT_EQ(app.tray_refreshes().size(), 1u);
  // The tray receives a snapshot equal to the final stored status.
  EXPECT_EQ(app.tray_refreshes()[0], app.status().copy());
  EXPECT_EQ(app.events("bridge-status")[0].text,
            R"({"connected":false,"problema":"PareamentoRevogado","tenant_nome":"Cantina","printers":[],)"
            R"("last_pedido":null,"na_fila_ao_conectar":null,"verificando":false,"teste_painel":null})");
  EXPECT_THAT(app.notifications(), ElementsAre(Pair("Computador desconectado", kRevokedBody)));
}

TEST(SetProblema, OtherChangesDoNotNotifyAndRepeatsDoNothing) {
  RecordingAppHandle app;
  // A default handle starts at Nenhum, so setting it again leaves the journal empty.
  set_problema(app, Problema::Nenhum);  // already held
  EXPECT_TRUE(app.journal().empty());

  // Moving to SemImpressoras refreshes the tray and emits but does not notify; only a change into
  // PareamentoRevogado notifies, and the repeat adds nothing.
  set_problema(app, Problema::SemImpressoras);
  set_problema(app, Problema::SemImpressoras);
  set_problema(app, Problema::PareamentoRevogado);
  set_problema(app, Problema::PareamentoRevogado);  // one notification per change into it
  EXPECT_THAT(app.summaries(), ElementsAre("tray", "event: bridge-status", "tray", "event: bridge-status",
                                           "notification: Computador desconectado"));
  EXPECT_FALSE(app.any_call_under_status_lock());
}

TEST(SetProblema, FailuresToEmitOrNotifyAreIgnored) {
  RecordingAppHandle app;
  app.fail_emits(true);
  app.fail_notifications(true);
  // Even though both emit and notify fail, the notification is still attempted after the failed
  // emit and the new problema stays stored.
  set_problema(app, Problema::PareamentoRevogado);
  EXPECT_THAT(app.summaries(),
              ElementsAre("tray", "event: bridge-status", "notification: Computador desconectado"));
  EXPECT_EQ(app.status().copy().problema, Problema::PareamentoRevogado);
}

TEST(SetProblema, ConcurrentSettersAnnounceEachRealChangeOnce) {
  RecordingAppHandle app;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Eight threads ask for the same change and exactly one must see it as new. That holds only if
    // reading the old value and storing the new one happen under one lock hold.
    threads.emplace_back([&] { set_problema(app, Problema::PareamentoRevogado); });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(app.notifications().size(), 1u);
  EXPECT_EQ(app.tray_refreshes().size(), 1u);
}

TEST(SetVerificando, SetsTheFlagSilently) {
  RecordingAppHandle app;
  // set_verificando changes only the stored flag: no tray refresh, event or notification.
  set_verificando(app);
  EXPECT_TRUE(app.status().copy().verificando);
  EXPECT_TRUE(app.journal().empty());
}

TEST(SetTestePainel, ReplacesTheLabelAndEmitsANullPayload) {
  RecordingAppHandle app;
  // Each call replaces the label and emits "teste-painel" without a tray refresh. With nullopt the
  // payload is the JSON text "null".
  set_teste_painel(app, "praça Bar");
  EXPECT_EQ(app.status().copy().teste_painel, "praça Bar");
  set_teste_painel(app, std::nullopt);
  EXPECT_EQ(app.status().copy().teste_painel, std::nullopt);

  EXPECT_THAT(app.summaries(), ElementsAre("event: teste-painel", "event: teste-painel"));
  EXPECT_EQ(app.events("teste-painel")[0].text, "null");
  EXPECT_FALSE(app.any_call_under_status_lock());
}

// The fake itself must notice a call made with the lock held, or the checks above prove nothing.
TEST(RecordingAppHandle, NoticesCallsMadeUnderTheStatusLock) {
  RecordingAppHandle app;
  // mutate runs the callback while holding the status lock, so a refresh_tray made inside it must
  // be flagged.
  app.status().mutate([&](BridgeStatus& status) { app.refresh_tray(status); });
  EXPECT_TRUE(app.any_call_under_status_lock());
  EXPECT_TRUE(app.journal()[0].under_status_lock);
}

}  // namespace
}  // namespace mesalo::state
