#pragma once
// The seeded restaurant at work, for the demo: a printer attached to every computer that
// pairs, and kitchen orders and bills made on request.
#include <string>

#include "support/fake_backend/fake_backend.hpp"
#include "support/fake_backend/seed.hpp"

namespace mesalo::fake {

// Gives each paired computer that has no printer yet a network printer at `address`, serving
// every station of the restaurant. Answers how many computers got one.
int attach_printer_to_new_computers(FakeBackend& backend, const SeededRestaurant& seeded, const std::string& address);

// A table's order: one dish of the kitchen and one of the bar, sent to the kitchen now. Answers
// the sale's table number, or an error when no computer has a printer yet.
std::expected<std::int64_t, std::string> make_kitchen_order(FakeBackend& backend, const SeededRestaurant& seeded);

// A closed table's bill, queued for the printer at `address`. Answers the table number.
std::int64_t make_bill(FakeBackend& backend, const SeededRestaurant& seeded, const std::string& address);

}  // namespace mesalo::fake
