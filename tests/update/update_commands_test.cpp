/*
 * Tests run the update commands end to end: the start-up check, the manual check and the install,
 * against a local update server, a generated minisign key and package, and an installer that keeps
 * the bytes it receives. SetUp builds a 0.2.8 package, serves it, and makes a service config aimed
 * at that server with the key's public key and a downloads folder inside the data folder; offer()
 * then signs the package and serves a manifest naming any version. Each command opens its service
 * through source(), which reads config_ when called, so a test edits config_ before the command
 * runs. Outcomes are read from log lines, the pending version, app events and notifications, the
 * attempt marker and the downloads folder.
 */
#include "update/commands.hpp"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "state/local_files.hpp"
#include "support/file_contents.hpp"
#include "support/minisign_key.hpp"
#include "support/recording_app_handle.hpp"
#include "support/scoped_app_data_dir.hpp"
#include "support/scoped_log_file.hpp"
#include "support/update_package.hpp"
#include "support/update_server.hpp"
#include "update/state.hpp"

namespace mesalo::update {
namespace {

using testing::AppCall;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::SignatureForm;
using ::testing::StartsWith;

// Keeps the bytes it was asked to install instead of installing them.
class RecordingInstaller final : public PackageInstaller {
 public:
  // Rewinds the descriptor so the whole file is read whatever offset it was left at, reads 8 KiB
  // at a time until read returns 0 or an error, then records the version and bytes and reports
  // success.
  std::expected<void, std::string> install(int package_fd, std::string_view version) override {
    std::string bytes;
    char buffer[8192];
    lseek(package_fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(package_fd, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(n));
    installs.push_back({std::string(version), bytes});
    return {};
  }
  // One pair of version and package bytes per install call.
  std::vector<std::pair<std::string, std::string>> installs;
};

// A policy that reports installs as blocked.
class PolicyOn final : public InstallBlockingPolicy {
 public:
  bool is_smart_app_control_on() const override { return true; }
};

class UpdateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_update_state_for_tests();
    std::filesystem::create_directories(data_.path());
    // The package keeps version 0.2.8 for the whole test; package_ keeps its bytes for comparison
    // with what gets installed.
    package_ = testing::make_update_package(work_.path() / "package.tar.gz", "0.2.8");
    server_.serve_package(package_);
    config_ = server_.service_config(key_.public_key_setting(), data_.path() / "atualizacoes");
  }
  void TearDown() override { reset_update_state_for_tests(); }

  // Signs the package with the trusted comment "mesalo-impressao <version>" and serves a manifest
  // for that version; the package is untouched, so a manifest may name any version over the same
  // bytes.
  void offer(std::string_view version, SignatureForm form = SignatureForm::Prehashed) {
    std::string comment = "mesalo-impressao " + std::string(version);
    server_.serve_manifest(
        server_.manifest_for(version, key_.sign(work_.path() / "package.tar.gz", form, comment)));
  }

  UpdateClientSource source() {
    // Captures this rather than a copy of config_, so config_ edits made after source() is built
    // still apply when the service is opened.
    return [this] { return open_update_service(config_, installer_); };
  }

  std::optional<std::string> marker() const {
    return testing::read_file_if_present(data_.path() / "atualizacao-tentada.txt");
  }

  testing::ScopedAppDataDir data_;
  testing::ScopedLogFile log_;
  testing::TempDir work_;
  testing::MinisignKey key_;
  testing::UpdateServer server_;
  testing::RecordingAppHandle app_;
  // Shared, so the test can read installs after the service that used the installer is gone.
  std::shared_ptr<RecordingInstaller> installer_ = std::make_shared<RecordingInstaller>();
  std::string package_;
  UpdateServiceConfig config_;
};

TEST_F(UpdateCommands, StartUpCheckAnnouncesANewerRelease) {
  // The log line, pending version and event are the same either way; only the notification text
  // depends on the automatic-updating switch.
  for (bool auto_update : {true, false}) {
    SCOPED_TRACE(auto_update ? "automatic updating on" : "automatic updating off");
    // Cleared each round so the second round's expectations see only its own calls and lines.
    reset_update_state_for_tests();
    app_.clear_journal();
    std::filesystem::remove(log_.file());
    ASSERT_TRUE(state::save_settings(true, auto_update));
    offer("0.2.8");

    check_update_at_start(app_, source());

    EXPECT_THAT(log_.messages(), ElementsAre("[updater] Update available: 0.2.8"));
    EXPECT_EQ(get_pending_update(), "0.2.8");
    EXPECT_THAT(app_.summaries(),
                ElementsAre("event: update-available", "notification: Atualização disponível"));
    // The event payload is the version as a JSON string, quotes included.
    EXPECT_EQ(app_.events("update-available").at(0).text, "\"0.2.8\"");
    EXPECT_EQ(app_.notifications().at(0).second,
              auto_update ? "A versão 0.2.8 será instalada sozinha num momento sem pedidos."
                          : "A versão 0.2.8 da Mesalo Impressão está pronta para instalar.");
    // The recording handle notes whether any app call happened while the status lock was held; the
    // check must make none.
    EXPECT_FALSE(app_.any_call_under_status_lock());
  }
}

// Every case must leave exactly one log line, no pending version and no app calls; a version
// differing only in "+rebuild.3" counts as already up to date.
TEST_F(UpdateCommands, StartUpCheckLogsWhyNothingIsAnnounced) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void(const std::string&)> expect_line;
  };
  const Case cases[] = {
      {"same version", [&] { offer("0.2.7"); },
       [](const std::string& line) { EXPECT_EQ(line, "[updater] Already up to date."); }},
      {"only build metadata differs", [&] { offer("0.2.7+rebuild.3"); },
       [](const std::string& line) { EXPECT_EQ(line, "[updater] Already up to date."); }},
      {"older version", [&] { offer("0.2.6"); },
       [](const std::string& line) { EXPECT_EQ(line, "[updater] Already up to date."); }},
      {"manifest missing", [&] { server_.serve_manifest("gone", 404); },
       [](const std::string& line) { EXPECT_EQ(line, "ERRO [updater] Check failed: HTTP 404 Not Found"); }},
      {"manifest not JSON", [&] { server_.serve_manifest("{\"version\": \"0.2.8\""); },
       [](const std::string& line) {
         EXPECT_THAT(line, StartsWith("ERRO [updater] Check failed: manifesto inválido: "));
       }},
      {"manifest too big", [&] { server_.serve_manifest(std::string(70'000, ' ') + "{}"); },
       [](const std::string& line) {
         EXPECT_EQ(line, "ERRO [updater] Check failed: o manifesto passa do limite de 65536 bytes");
       }},
      {"no version", [&] { server_.serve_manifest("{\"platforms\":{}}"); },
       [](const std::string& line) {
         EXPECT_EQ(line, "ERRO [updater] Check failed: manifesto inválido: versão");
       }},
      {"bad key", [&] { config_.public_key = "bm90IGEga2V5"; },
       [](const std::string& line) {
         EXPECT_THAT(line, StartsWith("ERRO [updater] Not available: chave pública inválida"));
       }},
      {"plain http", [&] { config_.manifest_url = "http://127.0.0.1:1/mesalo-desktop/latest.json"; },
       [](const std::string& line) {
         EXPECT_EQ(line,
                   "ERRO [updater] Not available: endereço do manifesto sem https: "
                   "http://127.0.0.1:1/mesalo-desktop/latest.json");
       }},
      {"untrusted certificate",
       [&] {
         offer("0.2.8");
         // Without the CA file the test server's certificate is expected to fail verification.
         config_.download.ca_file.reset();
       },
       [](const std::string& line) { EXPECT_THAT(line, StartsWith("ERRO [updater] Check failed: ")); }},
  };
  // Kept so each case starts from the unmodified config; three of the cases edit it.
  UpdateServiceConfig original = config_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config_ = original;
    app_.clear_journal();
    std::filesystem::remove(log_.file());
    c.arrange();

    check_update_at_start(app_, source());

    auto lines = log_.messages();
    ASSERT_EQ(lines.size(), 1u);
    c.expect_line(lines[0]);
    EXPECT_EQ(get_pending_update(), std::nullopt);
    EXPECT_THAT(app_.summaries(), IsEmpty());
  }
}

// The manual check returns the newer version or nullopt, sets or clears the pending version to
// match, rebuilds the tray each time and logs nothing; failures come back as text instead.
TEST_F(UpdateCommands, ManualCheckStoresOrEmptiesThePendingVersionAndRebuildsTheTray) {
  offer("0.2.8");
  check_update_at_start(app_, source());
  app_.clear_journal();
  std::filesystem::remove(log_.file());

  offer("0.2.9");
  auto found = check_for_updates(app_, source());
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, std::optional<std::string>("0.2.9"));
  EXPECT_EQ(get_pending_update(), "0.2.9");

  offer("0.2.7");
  found = check_for_updates(app_, source());
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, std::nullopt);
  EXPECT_EQ(get_pending_update(), std::nullopt);

  EXPECT_THAT(app_.summaries(), ElementsAre("tray", "tray"));
  EXPECT_THAT(log_.messages(), IsEmpty());

  server_.serve_manifest("nope", 500);
  auto failed = check_for_updates(app_, source());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Não foi possível verificar: HTTP 500 Internal Server Error");
  // An empty public key makes opening the updater fail, a different prefix from a failed check.
  config_.public_key = "";
  EXPECT_THAT(check_for_updates(app_, source()).error(), StartsWith("Atualizador indisponível: "));
}

TEST_F(UpdateCommands, InstallsTheVerifiedBytesWithProgressEvents) {
  // Both signature forms must verify, and the installer must receive exactly the served bytes.
  for (SignatureForm form : {SignatureForm::Plain, SignatureForm::Prehashed}) {
    installer_->installs.clear();
    app_.clear_journal();
    offer("0.2.8", form);
    // What a successful install leaves: it ends the process before its folder is removed.
    if (std::filesystem::exists(data_.path() / "atualizacoes")) {
      testing::write_file(data_.path() / "atualizacoes" / "download-earlier" / "pacote", "older package");
    }

    auto installed = install_update(app_, source(), LinuxInstallBlockingPolicy());

    ASSERT_TRUE(installed) << installed.error();
    ASSERT_EQ(installer_->installs.size(), 1u);
    EXPECT_EQ(installer_->installs[0].first, "0.2.8");
    EXPECT_EQ(installer_->installs[0].second, package_);
    EXPECT_EQ(marker(), "0.2.8");
    auto progress = app_.event_payloads("update-progress");
    ASSERT_FALSE(progress.empty());
    // Progress never goes backwards and ends at 100.
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1]);
    EXPECT_EQ(progress.back(), 100);
  }
  EXPECT_THAT(log_.messages(), Contains("[updater] Instalando a versão 0.2.8"));
  // The download folder holds nothing once the install step is over.
  EXPECT_TRUE(std::filesystem::is_empty(data_.path() / "atualizacoes"));
  EXPECT_EQ(
      std::filesystem::status(data_.path() / "atualizacoes").permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_all);
}

// The pending 0.2.8 from the start-up check is ignored: the install checks again and takes 0.2.9.
TEST_F(UpdateCommands, InstallsWhatAFreshCheckFindsNotThePendingVersion) {
  offer("0.2.8");
  check_update_at_start(app_, source());
  offer("0.2.9");
  ASSERT_TRUE(install_update(app_, source(), LinuxInstallBlockingPolicy()));
  EXPECT_EQ(installer_->installs.at(0).first, "0.2.9");
  EXPECT_EQ(marker(), "0.2.9");
  EXPECT_THAT(log_.messages(), Contains("[updater] Instalando a versão 0.2.9"));
}

TEST_F(UpdateCommands, ABlockingPolicyStopsTheInstallBeforeAnyRequest) {
  offer("0.2.8");
  auto installed = install_update(app_, source(), PolicyOn());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "O Controle Inteligente de Aplicativos do Windows bloqueia esta atualização.");
  // No request at all reaches the server, not even the manifest.
  EXPECT_THAT(server_.requested_paths(), IsEmpty());
  EXPECT_EQ(marker(), std::nullopt);
  EXPECT_TRUE(atualizacao_bloqueada(PolicyOn()));
  EXPECT_FALSE(atualizacao_bloqueada(LinuxInstallBlockingPolicy()));
}

TEST_F(UpdateCommands, NothingNewerMeansNoMarkerAndNoDownload) {
  offer("0.2.7");
  auto installed = install_update(app_, source(), LinuxInstallBlockingPolicy());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Nenhuma atualização disponível.");
  EXPECT_EQ(marker(), std::nullopt);
  // Only the manifest is fetched; nothing newer means no package download.
  EXPECT_THAT(server_.requested_paths(), ElementsAre("/mesalo-desktop/latest.json"));
}

// In every case the marker already names 0.2.8, nothing is installed and the downloads folder ends
// empty, so the marker is written before the package is fetched and verified.
TEST_F(UpdateCommands, ABadSignatureIsRefusedAndNothingIsInstalled) {
  std::string original = package_;
  testing::MinisignKey other_key;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* reason;
  };
  const Case cases[] = {
      {"signed by another key",
       [&] {
         server_.serve_manifest(server_.manifest_for(
             "0.2.8", other_key.sign(work_.path() / "package.tar.gz", SignatureForm::Prehashed)));
       },
       "a assinatura é de outra chave"},
      {"trusted comment altered",
       [&] {
         std::string signature =
             key_.sign(work_.path() / "package.tar.gz", SignatureForm::Prehashed, "mesalo 0.2.8");
         // 12 is the length of "mesalo 0.2.8"; editing the signed comment after signing breaks the
         // signature covering it.
         signature.replace(signature.find("mesalo 0.2.8"), 12, "mesalo 0.2.9");
         server_.serve_manifest(server_.manifest_for("0.2.8", signature));
       },
       "o comentário confiável da assinatura foi alterado"},
      {"package bytes flipped",
       [&] {
         offer("0.2.8");
         std::string flipped = original;
         // Flips bit 0x40 of the middle byte, leaving the size the same.
         flipped[flipped.size() / 2] ^= 0x40;
         server_.serve_package(flipped);
       },
       "assinatura inválida para o pacote"},
      {"package over the cap",
       [&] {
         offer("0.2.8");
         // A cap one byte below the package size.
         config_.max_package_bytes = original.size() - 1;
       },
       "o pacote passa do limite de"},
      {"signature line not Base64",
       [&] {
         std::string signature = key_.sign(work_.path() / "package.tar.gz", SignatureForm::Prehashed);
         // Puts '_', which is outside standard Base64, into the line after the first newline.
         signature[signature.find('\n') + 3] = '_';
         server_.serve_manifest(server_.manifest_for("0.2.8", signature));
       },
       "a assinatura não é Base64 válido"},
  };
  UpdateServiceConfig original_config = config_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config_ = original_config;
    // Served again each case because the flipped-bytes case replaces the package.
    server_.serve_package(original);
    c.arrange();

    auto installed = install_update(app_, source(), LinuxInstallBlockingPolicy());

    ASSERT_FALSE(installed);
    EXPECT_THAT(installed.error(), StartsWith("Falha ao instalar a atualização: "));
    EXPECT_THAT(installed.error(), HasSubstr(c.reason));
    EXPECT_THAT(installer_->installs, IsEmpty());
    EXPECT_EQ(marker(), "0.2.8");
    EXPECT_TRUE(std::filesystem::is_empty(data_.path() / "atualizacoes"));
  }
}

TEST_F(UpdateCommands, ACutDownloadFailsAfterItsEarlierProgress) {
  // Large enough to arrive in more than one chunk.
  std::string big = package_ + std::string(600'000, '\0');
  testing::write_file(work_.path() / "package.tar.gz", big);
  offer("0.2.8");
  // The body is cut partway; the last progress at or below 50 shows events were sent before the
  // failure.
  server_.serve_package(big, fake::Delivery::CutBody);

  auto installed = install_update(app_, source(), LinuxInstallBlockingPolicy());

  ASSERT_FALSE(installed);
  EXPECT_THAT(installed.error(), StartsWith("Falha ao instalar a atualização: "));
  EXPECT_THAT(installer_->installs, IsEmpty());
  EXPECT_EQ(marker(), "0.2.8");
  auto progress = app_.event_payloads("update-progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_LE(progress.back(), 50);
}

TEST_F(UpdateCommands, APackageThatTricklesInIsGivenUpAtTheDeadlineAndFreesTheInstall) {
  offer("0.2.8");
  // A 1500 ms deadline is reported as "mais de 1 s", so the message truncates to whole seconds.
  server_.serve_package(package_, fake::Delivery::Trickle);  // a byte every 200 ms: never stalls
  config_.download.overall_timeout = std::chrono::milliseconds(1500);

  auto started = std::chrono::steady_clock::now();
  auto installed = install_update(app_, source(), LinuxInstallBlockingPolicy());

  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(),
            "Falha ao instalar a atualização: o pacote demorou demais para chegar (mais de 1 s)");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_THAT(installer_->installs, IsEmpty());
  // Taking the ticket succeeds, so the failed install gave it back.
  EXPECT_TRUE(InstallTicket::try_take());
}

// A link that goes silent is told apart from one that barely moves: the stall time counts from
// the last byte, not from the start.
TEST_F(UpdateCommands, APackageThatStopsArrivingIsGivenUpWithItsCause) {
  // Large enough to arrive in more than one chunk before the link goes silent.
  std::string big = package_ + std::string(600'000, '\0');
  testing::write_file(work_.path() / "package.tar.gz", big);
  struct Case {
    const char* name;
    fake::Delivery delivery;
    std::chrono::milliseconds stall_timeout;
    std::chrono::milliseconds overall_timeout;
    const char* reason;
  };
  // The first case goes silent after half and trips the 1 s stall time; in the second, bytes every
  // 200 ms stay well under the 2 s stall time, so only the 5 s deadline ends it.
  const Case cases[] = {
      {"half the package, then silence", fake::Delivery::StallAfterHalf, std::chrono::seconds(1),
       std::chrono::minutes(30),
       "Falha ao instalar a atualização: o pacote parou de chegar (nenhum byte em 1 s)"},
      // Runs past the stall time, with a wide margin between bytes and the stall time.
      {"a byte every 200 ms", fake::Delivery::Trickle, std::chrono::seconds(2), std::chrono::seconds(5),
       "Falha ao instalar a atualização: o pacote demorou demais para chegar (mais de 5 s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_.clear_journal();
    offer("0.2.8");
    server_.serve_package(big, c.delivery);
    config_.download.stall_timeout = c.stall_timeout;
    config_.download.overall_timeout = c.overall_timeout;

    auto started = std::chrono::steady_clock::now();
    auto installed = install_update(app_, source(), LinuxInstallBlockingPolicy());

    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.reason);
    // A loose bound: either timeout should end the download long before 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_FALSE(app_.event_payloads("update-progress").empty());
    EXPECT_THAT(installer_->installs, IsEmpty());
    EXPECT_TRUE(InstallTicket::try_take());
    EXPECT_TRUE(std::filesystem::is_empty(data_.path() / "atualizacoes"));
  }
}

TEST_F(UpdateCommands, ASecondInstallWhileOneRunsIsRefused) {
  offer("0.2.8");
  // The held ticket makes the install refuse before any request.
  auto running = InstallTicket::try_take();
  auto installed = install_update(app_, source(), LinuxInstallBlockingPolicy());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Uma atualização já está sendo instalada.");
  EXPECT_THAT(server_.requested_paths(), IsEmpty());
}

// The payload is downloaded / total times 100, truncated: 29 of 100 gives 28 and 57 of 100 gives
// 56, so the division is done before scaling, inexactly. An unknown total gives null, a zero total
// gives 0, and 150 of 100 gives 150 without clamping.
TEST(UpdateProgress, PayloadIsThePercentageTruncatedAfterDividing) {
  struct Case {
    std::vector<std::uint64_t> chunks;
    std::optional<std::uint64_t> total;
    std::vector<json::Json> payloads;
  };
  const Case cases[] = {
      {{300, 300, 400}, 1000, {30, 60, 100}},
      {{300, 300, 400}, std::nullopt, {nullptr, nullptr, nullptr}},
      {{10, 20}, 0, {0, 0}},
      {{29}, 100, {28}},
      {{57}, 100, {56}},
      {{1}, 3, {33}},
      {{150}, 100, {150}},
  };
  for (const Case& c : cases) {
    std::uint64_t downloaded = 0;
    std::vector<json::Json> payloads;
    // Each chunk is added to the running total before the payload is made, so 300, 300, 400 of
    // 1000 gives 30, 60 and 100.
    for (auto chunk : c.chunks) payloads.push_back(progress_payload(downloaded += chunk, c.total));
    EXPECT_EQ(payloads, c.payloads) << json::dump(json::Json(c.payloads));
  }
  // 2^63 of 1 comes back as 4294967295, the largest 32-bit unsigned value.
  EXPECT_EQ(progress_payload(std::uint64_t{1} << 63, 1), 4294967295u);
}

}  // namespace
}  // namespace mesalo::update
