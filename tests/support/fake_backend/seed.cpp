/*
 * Builds one demo restaurant through the backend's direct calls: a tenant, four active stations
 * each with one dish that points at it, a fifth inactive station, one attendant, and a pairing
 * code for the tenant. Each station is inserted before its dish because the dish stores the
 * station's id.
 */
#include "support/fake_backend/seed.hpp"

namespace mesalo::fake {

SeededRestaurant seed_restaurant(FakeBackend& backend, std::string pairing_code) {
  SeededRestaurant seeded;
  seeded.tenant_id = backend.add_tenant("Restaurante Demonstração", "Rua das Laranjeiras, 100");
  struct Station {
    const char* praca;
    const char* prato;
  };
  const Station stations[] = {
      {"Cozinha", "Arroz carreteiro"}, {"Bar", "Caipirinha"}, {"Grelha", "Picanha"}, {"Sobremesas", "Pudim"}};
  int ordem = 1;
  for (const auto& s : stations) {
    std::string praca = backend.insert(
        "pracas", {{"tenant_id", seeded.tenant_id}, {"nome", s.praca}, {"ordem", ordem++}})["id"];
    seeded.praca_ids.push_back(praca);
    seeded.prato_ids.push_back(backend.insert(
        "pratos", {{"tenant_id", seeded.tenant_id}, {"nome", s.prato}, {"praca_id", praca}})["id"]);
  }
  // Not recorded in SeededRestaurant, so praca_ids holds only the four active stations; it takes
  // the next ordem after them, 5.
  backend.insert(
      "pracas",
      {{"tenant_id", seeded.tenant_id}, {"nome", "Praça desativada"}, {"ordem", ordem}, {"ativo", false}});
  seeded.funcionario_id =
      backend.insert("funcionarios", {{"tenant_id", seeded.tenant_id}, {"nome", "Ana"}})["id"];
  backend.add_pairing_code(pairing_code, seeded.tenant_id);
  seeded.pairing_code = std::move(pairing_code);
  return seeded;
}

}  // namespace mesalo::fake
