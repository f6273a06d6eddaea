#pragma once
// A small restaurant for manual runs and tests that want one ready: stations, a dish per
// station, an attendant, and a pairing code.
#include <string>
#include <vector>

#include "support/fake_backend/fake_backend.hpp"

namespace mesalo::fake {

struct SeededRestaurant {
  std::string tenant_id;
  std::vector<std::string> praca_ids;  // Cozinha, Bar, Grelha, Sobremesas (active, in that order)
  std::vector<std::string> prato_ids;  // one dish per station, same order
  std::string funcionario_id;
  std::string pairing_code;
};

SeededRestaurant seed_restaurant(FakeBackend& backend, std::string pairing_code = "DEMO42");

}  // namespace mesalo::fake
