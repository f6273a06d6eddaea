/*
 * Applies status changes through SharedStatus::mutate and makes every outward call (tray refresh,
 * events, notification) only after mutate has returned, so none of them runs under the status
 * lock.
 */
#include "state/status_setters.hpp"

#include <utility>

namespace mesalo::state {

namespace {

constexpr std::string_view kRevokedTitle = "Computador desconectado";
constexpr std::string_view kRevokedBody =
    "Os pedidos pararam de imprimir aqui. Abra a Mesalo Impressão e toque em Parear de novo.";

}  // namespace

void set_problema(AppHandle& app, Problema problema) {
  std::optional<BridgeStatus> changed =
      app.status().mutate([&](BridgeStatus& status) -> std::optional<BridgeStatus> {
        if (status.problema == problema) return std::nullopt;
        status.problema = problema;
        return status;
      });
  if (!changed) return;
  app.refresh_tray(*changed);
  (void)app.emit(kBridgeStatusEvent, bridge_status_json(*changed));
  // Because an unchanged value returned early above, the notice appears only on the change into
  // PareamentoRevogado, never again while it stays.
  if (problema == Problema::PareamentoRevogado) (void)app.notify(kRevokedTitle, kRevokedBody);
}

void set_verificando(AppHandle& app) {
  app.status().mutate([](BridgeStatus& status) { status.verificando = true; });
}

void set_teste_painel(AppHandle& app, std::optional<std::string> label) {
  app.status().mutate([&](BridgeStatus& status) { status.teste_painel = std::move(label); });
  (void)app.emit(kTestePainelEvent, nullptr);
}

}  // namespace mesalo::state
