// Serves a seeded restaurant on 127.0.0.1 so the program can be tried by hand:
//   fake_backend [--port N] [--demo-printer ADDRESS]
// then start the program with the printed MESALO_BACKEND_URL and MESALO_API_KEY and pair it
// with the printed code. With --demo-printer, every computer that pairs gets the network printer
// at ADDRESS for all stations once it has first read its printers, and lines read from standard
// input make work for it: "pedido" a kitchen order, "conta" a bill; each line is answered with
// one line starting "resposta: ". Ends on Ctrl-C.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "support/fake_backend/demo_orders.hpp"
#include "support/fake_backend/fake_backend.hpp"
#include "support/fake_backend/seed.hpp"

namespace {
// Starts the answer to each line read from standard input.
constexpr std::string_view kAnswerMark = "resposta: ";
}  // namespace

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

  if (!demo_printer.empty()) {
    mesalo::fake::tie_printer_after_first_printer_read(
        backend, seeded, demo_printer, [&demo_printer](const std::string& computer) {
          fmt::print("{} pareado: impressora virtual {} ligada a todas as praças\n", computer, demo_printer);
          std::fflush(stdout);
        });
    // Detached: the process ends through the signal below, and the backend outlives the thread.
    // Each line read gets exactly one answer line, marked so a script can tell it from the rest
    // of the log.
    std::thread([&backend, &seeded, demo_printer] {
      std::string line;
      while (std::getline(std::cin, line)) {
        std::string answer;
        if (line == "pedido") {
          auto mesa = mesalo::fake::make_kitchen_order(backend, seeded);
          answer = mesa ? fmt::format("pedido da mesa {} enviado à cozinha", *mesa)
                        : fmt::format("pedido não criado: {}", mesa.error());
        } else if (line == "conta") {
          answer = fmt::format("conta da mesa {} na fila de impressão",
                               mesalo::fake::make_bill(backend, seeded, demo_printer));
        } else {
          answer = "digite pedido ou conta";
        }
        fmt::print("{}{}\n", kAnswerMark, answer);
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
