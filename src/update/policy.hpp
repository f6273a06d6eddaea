#pragma once
// The operating system's policy that blocks downloaded installers (Windows' Smart App
// Control, "Controle Inteligente de Aplicativos"). While it is on, the program never starts an
// install. Linux has no such policy: its port answers off.
#include <string_view>

namespace mesalo::update {

// Where Windows keeps the policy's state (a DWORD under HKEY_LOCAL_MACHINE; 1 means on), for
// the Windows port of this seam.
inline constexpr std::string_view kSmartAppControlKey = "SYSTEM\\CurrentControlSet\\Control\\CI\\Policy";
inline constexpr std::string_view kSmartAppControlValue = "VerifiedAndReputablePolicyState";

// The text `install_update` fails with while the policy is on.
inline constexpr std::string_view kInstallBlockedText =
    "O Controle Inteligente de Aplicativos do Windows bloqueia esta atualização.";

class InstallBlockingPolicy {
 public:
  virtual ~InstallBlockingPolicy() = default;
  // Read afresh at every call; any failure to read counts as off.
  virtual bool is_smart_app_control_on() const = 0;
};

class LinuxInstallBlockingPolicy final : public InstallBlockingPolicy {
 public:
  bool is_smart_app_control_on() const override { return false; }
};

// The window command's body: true while installs are blocked.
bool atualizacao_bloqueada(const InstallBlockingPolicy& policy);

}  // namespace mesalo::update
