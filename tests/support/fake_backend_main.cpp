// Serves a seeded restaurant on 127.0.0.1 so the program can be tried by hand:
//   fake_backend [--port N] [--demo-printer ADDRESS]
// then start the program with the printed MESALO_BACKEND_URL and MESALO_API_KEY and pair it
// with the printed code. With --demo-printer, every computer that pairs gets the network printer
// at ADDRESS for all stations, and lines read from standard input make work for it: "pedido" a
// kitchen order, "conta" a bill. Ends on Ctrl-C.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <iostream>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "support/fake_backend/fake_backend.hpp"
#include "support/fake_backend/demo_orders.hpp"
#include "support/fake_backend/seed.hpp"

int main(int argc, char** argv) {
  using mesalo::fake::FakeBackend;
  FakeBackend::Options options;
  std::string demo_printer;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      options.port = static_cast<std::uint16_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--demo-printer" && i + 1 < argc) {
      demo_printer = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--port N] [--demo-printer ADDRESS]\n", argv[0]);
      return 2;
    }
  }

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  FakeBackend backend(options);
  mesalo::fake::SeededRestaurant seeded = mesalo::fake::seed_restaurant(backend);

  fmt::print("fake backend at {}\n", backend.url());
  fmt::print("MESALO_BACKEND_URL={}\nMESALO_API_KEY={}\nMESALO_COMPUTER_EMAIL_DOMAIN={}\n", backend.url(),
             backend.api_key(), backend.email_domain());
  fmt::print("pairing code: {}\n", seeded.pairing_code);
  std::fflush(stdout);

  std::mutex order_mutex;
  if (!demo_printer.empty()) {
    // Detached: the process ends through the signal below, and the backend outlives the thread.
    std::thread([&backend, &seeded, &order_mutex, demo_printer] {
      std::thread attach([&backend, &seeded, &order_mutex, demo_printer] {
        for (;;) {
          {
            std::lock_guard lock(order_mutex);
            if (mesalo::fake::attach_printer_to_new_computers(backend, seeded, demo_printer) > 0) {
              fmt::print("computador pareado: impressora virtual {} ligada a todas as praças\n", demo_printer);
              std::fflush(stdout);
            }
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
      });
      attach.detach();
      std::string line;
      while (std::getline(std::cin, line)) {
        std::lock_guard lock(order_mutex);
        if (line == "pedido") {
          auto mesa = mesalo::fake::make_kitchen_order(backend, seeded);
          if (mesa) fmt::print("pedido da mesa {} enviado à cozinha\n", *mesa);
          else fmt::print("pedido não criado: {}\n", mesa.error());
        } else if (line == "conta") {
          fmt::print("conta da mesa {} na fila de impressão\n", mesalo::fake::make_bill(backend, seeded, demo_printer));
        }
        std::fflush(stdout);
      }
    }).detach();
  }

  int received = 0;
  sigwait(&stop_signals, &received);
  // The demo's threads are still running: end without destroying what they use.
  std::fflush(stdout);
  std::_Exit(0);
}
