// A network receipt printer on 127.0.0.1 for trying the program by hand: every paper it
// receives is written as readable text (one file per paper) into a folder.
//   virtual_printer --out FOLDER [--port N is not offered: the port is free and printed]
// Ends on Ctrl-C.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "support/escpos_transcript.hpp"
#include "support/fake_printer.hpp"

namespace {

// A paper's connection may begin with the status and model questions asked before printing.
std::vector<std::uint8_t> without_leading_queries(const std::vector<std::uint8_t>& bytes) {
  std::size_t at = 0;
  while (at + 3 <= bytes.size() &&
         ((bytes[at] == 0x10 && bytes[at + 1] == 0x04) || (bytes[at] == 0x1d && bytes[at + 1] == 0x49))) {
    at += 3;
  }
  return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end()};
}

std::string paper_text(const std::vector<std::uint8_t>& bytes) {
  auto lines = mesalo::testing::decode_escpos(without_leading_queries(bytes));
  if (!lines) return "(papel ilegível: " + lines.error() + ")\n";
  std::string text;
  for (const std::string& line : *lines) text += line + "\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path out;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s --out FOLDER\n", argv[0]);
      return 2;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: %s --out FOLDER\n", argv[0]);
    return 2;
  }
  std::filesystem::create_directories(out);

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  mesalo::testing::FakePrinter printer;
  fmt::print("virtual printer at {}\n", printer.address());
  fmt::print("papers go to {}\n", out.string());
  std::fflush(stdout);

  std::size_t written = 0;
  const timespec tick{0, 300'000'000};
  for (;;) {
    if (sigtimedwait(&stop_signals, nullptr, &tick) > 0) return 0;
    auto jobs = printer.jobs();
    for (; written < jobs.size(); ++written) {
      auto file = out / fmt::format("papel-{:03}.txt", written + 1);
      std::ofstream(file) << paper_text(jobs[written]);
      fmt::print("papel {} -> {}\n", written + 1, file.string());
      std::fflush(stdout);
    }
  }
}
