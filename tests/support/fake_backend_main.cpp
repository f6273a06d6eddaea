// Serves a seeded restaurant on 127.0.0.1 so the program can be tried by hand:
//   fake_backend [--port N]
// then start the program with the printed MESALO_BACKEND_URL and MESALO_API_KEY and pair it
// with the printed code. Ends on Ctrl-C.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "support/fake_backend/fake_backend.hpp"
#include "support/fake_backend/seed.hpp"

int main(int argc, char** argv) {
  using mesalo::fake::FakeBackend;
  FakeBackend::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      options.port = static_cast<std::uint16_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: %s [--port N]\n", argv[0]);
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

  int received = 0;
  sigwait(&stop_signals, &received);
  return 0;
}
