// A full /24 sweep on loopback (127.0.0.0/24, this computer at 127.0.0.1) with three live fake
// printers: wall time per sweep, and the peak of open descriptors and threads while it runs,
// for the window's search and for the dashboard's (which also asks each printer its model).
// Run it inside a network namespace: unshare -n sh -c 'ip link set lo up; ./network_sweep'.
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "printers/network_scan.hpp"
#include "support/fake_printer.hpp"
#include "support/loopback_prober.hpp"

using namespace std::chrono;

namespace {

int open_descriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count - 3;  // ".", ".." and the directory's own descriptor
}

int thread_count() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return 0;
}

struct Peaks {
  int descriptors = 0;
  int threads = 0;
};

// Samples the process every 200 µs while `work` runs (the sampler thread itself is counted).
template <class Work>
Peaks sample_during(Work work) {
  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  Peaks peaks;
  std::thread sampler([&] {
    do {
      peaks.descriptors = std::max(peaks.descriptors, open_descriptors());
      peaks.threads = std::max(peaks.threads, thread_count());
      started.store(true);
      std::this_thread::sleep_for(microseconds(200));
    } while (!done.load());
  });
  while (!started.load()) std::this_thread::yield();
  work();
  done.store(true);
  sampler.join();
  return peaks;
}

// Five timed runs of `search`, which answers how many printers it found.
template <class Search>
void run_rounds(const char* label, Search search) {
  for (int round = 1; round <= 5; ++round) {
    std::size_t found = 0;
    auto started = steady_clock::now();
    Peaks peaks = sample_during([&] { found = search(); });
    auto took = duration_cast<microseconds>(steady_clock::now() - started).count() / 1000.0;
    std::printf("%s round %d: %zu found, %7.1f ms, peak %d descriptors, %d threads\n", label, round, found, took,
                peaks.descriptors, peaks.threads);
  }
}

}  // namespace

int main() {
  using mesalo::testing::FakePrinter;
  FakePrinter first({.host = "127.0.0.20"});
  FakePrinter second({.host = "127.0.0.120", .port = first.port()});
  FakePrinter third({.host = "127.0.0.220", .port = first.port()});
  mesalo::testing::LoopbackProber prober;
  mesalo::printers::NetworkScan scan{.local_address = [] { return mesalo::printers::parse_ipv4("127.0.0.1"); },
                                     .port = first.port(),
                                     .prober = prober};
  // Warm the run time's pools so their threads are in the baseline.
  (void)mesalo::printers::discover_network_for_painel(mesalo::shared_runtime(), scan);

  std::printf("baseline: %d descriptors, %d threads (fake printers and run time included)\n", open_descriptors(),
              thread_count());
  auto window_search = [&] { return mesalo::printers::scan_local_network(scan).dispositivos.size(); };
  auto dashboard_search = [&] {
    return mesalo::printers::discover_network_for_painel(mesalo::shared_runtime(), scan).printers.size();
  };
  run_rounds("window search   ", window_search);
  run_rounds("dashboard search", dashboard_search);

  // Hosts that never answer (their handshake is dropped, as on a LAN where most addresses are
  // free): every attempt runs to its 400 ms limit, all at once.
  std::vector<std::unique_ptr<FakePrinter>> silent;
  for (int host = 30; host < 50; ++host) {
    silent.push_back(std::make_unique<FakePrinter>(
        FakePrinter::Place{.host = "127.0.0." + std::to_string(host), .port = first.port()}));
    silent.back()->set_mode(FakePrinter::Mode::FullBacklog);
  }
  std::printf("with 20 hosts that never answer: baseline %d descriptors, %d threads\n", open_descriptors(),
              thread_count());
  run_rounds("window search   ", window_search);
  std::printf("addresses refused by the loopback guard: %zu\n", prober.refused().size());
  return 0;
}
