/*
 * Answers whether installs are blocked by asking the policy again on every call.
 */
#include "update/policy.hpp"

namespace mesalo::update {

bool atualizacao_bloqueada(const InstallBlockingPolicy& policy) {
  return policy.is_smart_app_control_on();
}

}  // namespace mesalo::update
