#pragma once
// The seeded restaurant at work, for the demo: a printer attached to every computer that
// pairs, and kitchen orders and bills made on request.
#include <expected>
#include <functional>
#include <string>

#include "support/fake_backend/fake_backend.hpp"
#include "support/fake_backend/seed.hpp"

namespace mesalo::fake {

// Ties the network printer at `address` to every station of the restaurant for each computer
// of it, as a manager would on the dashboard, right after the computer's first read of its
// printers has been answered. That first read is the pairing's own (it finds none, so the
// program goes on to its printer screen); every later read, the order loop's first among them,
// finds the printer. `announce` hears the computer's name each time (it runs under the
// backend's lock: it must not call the backend).
void tie_printer_after_first_printer_read(FakeBackend& backend, const SeededRestaurant& seeded,
                                          std::string address,
                                          std::function<void(const std::string&)> announce);

// A table's order: one dish of the kitchen and one of the bar, sent to the kitchen now. Answers
// the sale's table number, or an error when no computer has a printer yet.
std::expected<std::int64_t, std::string> make_kitchen_order(FakeBackend& backend,
                                                            const SeededRestaurant& seeded);

// A closed table's bill, queued for the printer at `address`. Answers the table number.
std::int64_t make_bill(FakeBackend& backend, const SeededRestaurant& seeded, const std::string& address);

}  // namespace mesalo::fake
