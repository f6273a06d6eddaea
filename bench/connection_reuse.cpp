// What kept connections save the order loop, in one run: each workload is run with a client
// that opens a connection per request (as before) and with one that keeps its connections, over
// plain HTTP to the fake backend, over TLS (the backend behind a TLS relay with a throwaway
// certificate authority), and over TLS through a relay that holds each direction's data 15 ms
// (a restaurant's internet). Workloads: the idle loop (cycles with nothing to print) and a burst
// (sales of 5 stations x 2 items each, polled and printed in one batch).
//
// Figures: wall time, CPU time of the thread running the loop (libcurl works in that thread:
// handshakes, certificate checks), both from the workload's start, and connections opened from
// the loop's start (its sign-in included), with after/before ratios. Over TLS the client reads
// the system's certificate authorities with the test one added, as large a store as in use.
//
// Sizes: BENCH_SALES (50), BENCH_IDLE_CYCLES (50) for the plain and TLS runs;
// BENCH_DELAYED_SALES (10), BENCH_DELAYED_IDLE_CYCLES (20) for the delayed runs.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "print_bridge/kitchen_batch.hpp"
#include "print_bridge/kitchen_poll.hpp"
#include "print_bridge/restaurant_fixture.hpp"
#include "support/tcp_relay.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"

using namespace std::chrono;
namespace mt = mesalo::testing;

namespace {

int env_or(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : fallback;
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

enum class Link { Plain, Tls, TlsDelayed };

struct Figures {
  double wall_ms = 0;
  double cpu_ms = 0;
  std::size_t connections = 0;
  std::size_t requests = 0;
};

// The backend as the loop reaches it over `link`; counts the connections the loop opened.
struct Reach {
  Reach(mt::Restaurant& restaurant, Link link, const mt::TestCertificateAuthority& ca)
      : backend(restaurant.backend) {
    if (link == Link::Plain) return;
    tls = std::make_unique<mt::TcpRelay>(mt::TcpRelay::Options{
        .target_port = static_cast<std::uint16_t>(std::stoi(backend.url().substr(17))),
        .tls = mt::TlsIdentity{.certificate = ca.server_certificate(), .private_key = ca.server_key()}});
    if (link == Link::TlsDelayed)
      slow = std::make_unique<mt::TcpRelay>(
          mt::TcpRelay::Options{.target_port = tls->port(), .delay = milliseconds(15)});
  }
  std::string url() const {
    if (slow) return "https://127.0.0.1:" + std::to_string(slow->port());
    if (tls) return "https://127.0.0.1:" + std::to_string(tls->port());
    return backend.url();
  }
  std::size_t connections() const {
    if (slow) return slow->accepted_connections();
    if (tls) return tls->accepted_connections();
    return backend.accepted_connections();
  }

  mesalo::fake::FakeBackend& backend;
  std::unique_ptr<mt::TcpRelay> tls;
  std::unique_ptr<mt::TcpRelay> slow;
};

// Builds a restaurant with `sales` sales waiting, signs a loop in over `link` with a client that
// keeps its connections or not, and measures `work` (which runs the loop's stages).
Figures measure(Link link, bool keep, int sales, const mt::TestCertificateAuthority& ca,
                const std::string& ca_file, const std::function<void(mt::Restaurant&, mt::Computer&)>& work) {
  mt::Restaurant restaurant;
  Reach reach(restaurant, link, ca);
  restaurant.client = std::make_shared<mesalo::HttpClient>(
      mesalo::HttpClientOptions{.keep_connections = keep, .ca_file = link == Link::Plain ? "" : ca_file});
  mt::Computer& caixa = restaurant.add_computer("Caixa");
  caixa.services->settings.backend_url = reach.url();
  constexpr int kStations = 5;
  std::vector<std::string> dishes;
  for (int s = 0; s < kStations; ++s) {
    auto& station = restaurant.add_station("Praça " + std::to_string(s + 1), caixa);
    dishes.push_back(restaurant.add_dish("Prato " + std::to_string(s + 1), station));
  }
  for (int v = 0; v < sales; ++v) {
    auto venda = restaurant.add_sale(v + 1, 1000 + v);
    for (int s = 0; s < kStations; ++s)
      for (int i = 0; i < 2; ++i)
        restaurant.add_item(venda, dishes[static_cast<std::size_t>(s)],
                            restaurant.stations[static_cast<std::size_t>(s)], 1 + i,
                            "2026-12-13T14:00:00+00:00");
  }
  // Connections are counted from the loop's start (its sign-in opens the first one); the time
  // from the workload's start.
  const std::size_t connections_before = reach.connections();
  restaurant.start_loop(caixa);

  const std::size_t requests_before = restaurant.backend.journal().size();
  const auto wall_start = steady_clock::now();
  const double cpu_start = thread_cpu_ms();
  work(restaurant, caixa);
  Figures figures;
  figures.cpu_ms = thread_cpu_ms() - cpu_start;
  figures.wall_ms = duration<double, std::milli>(steady_clock::now() - wall_start).count();
  figures.connections = reach.connections() - connections_before;
  figures.requests = restaurant.backend.journal().size() - requests_before;
  return figures;
}

void idle(int cycles, mt::Restaurant&, mt::Computer& caixa) {
  for (int c = 0; c < cycles; ++c) (void)caixa.loop->run_cycle();
}

void burst(int sales, mt::Restaurant& restaurant, mt::Computer& caixa) {
  auto state = caixa.loop->state();
  state.printers.clear();
  for (const auto& station : restaurant.stations)
    state.printers.push_back({.id = station.printer_id, .address = station.printer->address()});
  auto items = mesalo::print_bridge::poll_kitchen_items(*caixa.services, state);
  if (!items || items->size() != static_cast<std::size_t>(sales) * 10) {
    std::fprintf(stderr, "poll answered %zu items\n", items ? items->size() : 0);
    std::exit(1);
  }
  mesalo::print_bridge::print_kitchen_batch(*caixa.services, state, std::move(*items));
  for (const auto& station : restaurant.stations)
    (void)station.printer->wait_for_jobs(static_cast<std::size_t>(sales), 60s);
}

void report(const char* name, const Figures& before, const Figures& after) {
  std::printf(
      "%-22s %5zu req | before %9.1f ms %8.1f ms CPU %5zu conn | after %8.1f ms %8.1f ms CPU %4zu conn | "
      "wall x%.3f, CPU x%.4f, conn x%.3f\n",
      name, after.requests, before.wall_ms, before.cpu_ms, before.connections, after.wall_ms, after.cpu_ms,
      after.connections, after.wall_ms / before.wall_ms, after.cpu_ms / before.cpu_ms,
      static_cast<double>(after.connections) /
          static_cast<double>(std::max<std::size_t>(before.connections, 1)));
  std::fflush(stdout);
}

}  // namespace

int main() {
  const int sales = env_or("BENCH_SALES", 50);
  const int idle_cycles = env_or("BENCH_IDLE_CYCLES", 50);
  const int delayed_sales = env_or("BENCH_DELAYED_SALES", 10);
  const int delayed_idle_cycles = env_or("BENCH_DELAYED_IDLE_CYCLES", 20);
  mt::TempDir folder;
  const mt::TestCertificateAuthority ca;
  // The client reads a store of the size it reads in use: the system's authorities, with the
  // test authority added.
  const std::filesystem::path bundle = folder.path() / "bundle.pem";
  {
    std::ofstream out(bundle, std::ios::binary);
    std::ifstream system_store("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
    if (system_store) out << system_store.rdbuf() << '\n';
    std::ifstream test_ca(ca.ca_file(), std::ios::binary);
    out << test_ca.rdbuf();
  }

  std::printf(
      "workload               requests | one connection per request (before) | kept connections (after) | "
      "after/before\n");
  struct Run {
    const char* name;
    Link link;
    bool is_burst;
    int size;
  };
  const Run runs[] = {
      {"idle, plain", Link::Plain, false, idle_cycles},
      {"idle, TLS", Link::Tls, false, idle_cycles},
      {"idle, TLS + 15 ms", Link::TlsDelayed, false, delayed_idle_cycles},
      {"burst, plain", Link::Plain, true, sales},
      {"burst, TLS", Link::Tls, true, sales},
      {"burst, TLS + 15 ms", Link::TlsDelayed, true, delayed_sales},
  };
  for (const Run& run : runs) {
    const int size = run.size;
    auto work = [&](mt::Restaurant& r, mt::Computer& c) {
      if (run.is_burst) {
        burst(size, r, c);
      } else {
        idle(size, r, c);
      }
    };
    const int sales_waiting = run.is_burst ? size : 0;
    Figures before = measure(run.link, false, sales_waiting, ca, bundle.string(), work);
    Figures after = measure(run.link, true, sales_waiting, ca, bundle.string(), work);
    report(run.name, before, after);
  }
  return 0;
}
