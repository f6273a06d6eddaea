// A burst of 500 kitchen items (50 sales, 5 stations) in one poll, against the fake backend and
// fake printers on loopback: how long from the poll's answer to the last byte at the printers,
// how much of it the claim, mark and print round trips take, and the process's peak memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "print_bridge/kitchen_batch.hpp"
#include "print_bridge/kitchen_poll.hpp"
#include "print_bridge/restaurant_fixture.hpp"
#include "tickets/kitchen_ticket.hpp"
#include "tickets/praca_tickets.hpp"

using namespace std::chrono;

int main() {
  const int kSales = std::getenv("BURST_SALES") ? std::atoi(std::getenv("BURST_SALES")) : 50;
  constexpr int kStations = 5;
  constexpr int kItemsPerStation = 2;

  mesalo::testing::Restaurant restaurant;
  mesalo::testing::Computer& caixa = restaurant.add_computer("Caixa");
  std::vector<std::string> dishes;
  for (int s = 0; s < kStations; ++s) {
    auto& station = restaurant.add_station("Praça " + std::to_string(s + 1), caixa);
    dishes.push_back(restaurant.add_dish("Prato da praça " + std::to_string(s + 1), station));
  }
  for (int v = 0; v < kSales; ++v) {
    auto venda = restaurant.add_sale(v + 1, 1000 + v);
    for (int s = 0; s < kStations; ++s) {
      for (int i = 0; i < kItemsPerStation; ++i) {
        restaurant.add_item(venda, dishes[s], restaurant.stations[s], 1 + i, "2026-12-13T14:00:00+00:00",
                            i == 0 && s == 0 ? std::optional<std::string>("entrada") : std::nullopt);
      }
    }
  }

  mesalo::print_bridge::OrderLoop& loop = restaurant.start_loop(caixa);
  // The first cycle's poll is what we time; read the printer ids the way a cycle does.
  auto state = loop.state();
  state.printers.clear();
  for (const auto& station : restaurant.stations)
    state.printers.push_back(
        mesalo::print_bridge::OwnPrinter{.id = station.printer_id, .address = station.printer->address()});

  auto before_poll = steady_clock::now();
  auto items = mesalo::print_bridge::poll_kitchen_items(*caixa.services, state);
  auto after_poll = steady_clock::now();
  if (!items || items->size() != kSales * kStations * kItemsPerStation) {
    std::fprintf(stderr, "poll answered %zu items\n", items ? items->size() : 0);
    return 1;
  }
  // The loop's own work on the batch, without any round trip: split and render every ticket.
  auto render_start = steady_clock::now();
  {
    struct CountingSink final : mesalo::printers::ByteSink {
      std::size_t bytes = 0;
      mesalo::printers::SinkResult write(std::span<const std::uint8_t> b) override {
        bytes += b.size();
        return {};
      }
      mesalo::printers::SinkResult flush() override { return {}; }
    } sink;
    auto tickets = mesalo::tickets::build_praca_tickets(*items);
    auto notes = mesalo::tickets::build_ready_together_lines(tickets);
    for (std::size_t t = 0; t < tickets.size(); ++t) {
      mesalo::tickets::EscPosBuilder builder(sink);
      auto note = notes.find(t);
      (void)mesalo::tickets::compose_kitchen_ticket(
          builder, tickets[t], tickets[t].items,
          note == notes.end() ? std::nullopt : std::optional<std::string>(note->second), 1797170820);
      (void)builder.print_and_cut();
    }
  }
  auto render_time = steady_clock::now() - render_start;

  const std::size_t requests_before = restaurant.backend.journal().size();
  mesalo::print_bridge::print_kitchen_batch(*caixa.services, state, std::move(*items));
  // Station 1's starters come on a paper of their own: two tickets per sale there.
  std::size_t tickets = 0;
  for (std::size_t s = 0; s < restaurant.stations.size(); ++s) {
    const std::size_t expected = static_cast<std::size_t>(s == 0 ? 2 * kSales : kSales);
    tickets += restaurant.stations[s].printer->wait_for_jobs(expected, 60s).size();
  }
  auto last_byte = steady_clock::now();
  const std::size_t batch_requests = restaurant.backend.journal().size() - requests_before;

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](auto d) { return duration<double, std::milli>(d).count(); };
  std::printf("items %d, tickets %zu, backend requests in the batch %zu\n",
              kSales * kStations * kItemsPerStation, tickets, batch_requests);
  std::printf("poll round trip          %8.1f ms\n", ms(after_poll - before_poll));
  std::printf("poll answer -> last byte %8.1f ms (%.2f ms per ticket, %.2f ms per backend request)\n",
              ms(last_byte - after_poll), ms(last_byte - after_poll) / static_cast<double>(tickets),
              ms(last_byte - after_poll) / static_cast<double>(batch_requests));
  std::printf("split + render in memory  %8.1f ms (%.1f%% of the batch)\n", ms(render_time),
              100.0 * ms(render_time) / ms(last_byte - after_poll));
  std::printf("peak resident memory     %8.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
