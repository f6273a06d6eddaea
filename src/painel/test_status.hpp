#pragma once
// The status of a test print asked from the dashboard, its conditional write, and the label
// the window shows while the test runs.
#include <optional>
#include <string>
#include <string_view>

#include "state/app_handle.hpp"
#include "support/clock.hpp"
#include "support/http_client.hpp"
#include "support/runtime.hpp"
#include "support/service_settings.hpp"

namespace mesalo::painel {

enum class TestStatus { Pendente, Imprimindo, Saiu, NaoSaiu, SemConfirmacao };
enum class TestReason {
  SemResposta,
  SemPapel,
  TampaAberta,
  ComputadorDesligado,
  ImpressoraNaoEncontrada,
  Erro
};

std::string_view test_status_text(TestStatus status);
std::string_view test_reason_text(TestReason reason);

// PATCH "{base}/rest/v1/impressao_testes?id=eq.{id}&status=eq.{expected}" with
// {"motivo":…,"status":…} and "Prefer: return=representation". True only when a 2xx answer
// names at least one changed row; a transport failure or a refused write is logged.
bool update_teste_status(const HttpClient& client, const ServiceSettings& settings,
                         std::string_view access_token, std::string_view test_id, TestStatus expected,
                         TestStatus next, std::optional<TestReason> reason);

inline constexpr std::chrono::seconds kTestLabelLife{5};

// A task on `runtime` that callers may leave detached: after 5 s, clears the window's test label
// when it still holds `label` (set_teste_painel with nothing), and leaves a later test's label
// alone. `app` and `sleeper` must outlive the task.
TaskHandle<void> clear_teste_painel_later(state::AppHandle& app, std::string label, Sleeper& sleeper,
                                          Runtime& runtime = shared_runtime());

}  // namespace mesalo::painel
