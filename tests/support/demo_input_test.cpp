// The demo's input loop (scripts/demo.bash, as scripts/run --demo uses it), fed through a fifo
// in small pieces: a line typed across the loop's time-outs is handled whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_contents.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace mesalo::testing {
namespace {

using namespace std::chrono_literals;

// The loop asks whether the program still runs once a round (a round ends with a line or a
// time-out) and hands each line on; both go to the journal.
constexpr const char* kLoop = R"(
source "$1/scripts/demo.bash"
journal=$3
alive() { echo round >>"$journal"; }
handle() { printf 'line [%s]\n' "$1" >>"$journal"; }
demo_read_lines alive handle 0.05 <"$2"
echo end >>"$journal"
)";

struct Journal {
  std::filesystem::path file;

  std::vector<std::string> lines() const {
    std::vector<std::string> all;
    std::istringstream text(read_file_if_present(file).value_or(""));
    for (std::string line; std::getline(text, line);) all.push_back(line);
    return all;
  }
  long rounds() const { return std::ranges::count(lines(), std::string("round")); }
  std::vector<std::string> handled() const {
    std::vector<std::string> found;
    for (const std::string& line : lines())
      if (line.starts_with("line ")) found.push_back(line.substr(5));
    return found;
  }
};

TEST(DemoInput, EveryWholeLineTypedIsHandledHoweverItArrives) {
  const char* source = std::getenv("MESALO_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  struct Case {
    std::vector<std::string> pieces;  // each one waits for two of the loop's rounds
    std::vector<std::string> handled;
  };
  const Case cases[] = {
      {{"pe", "di", "do\n"}, {"[pedido]"}},
      {{"conta", "\n"}, {"[conta]"}},
      {{"pedido\nco", "nta\nsa", "ir\n"}, {"[pedido]", "[conta]", "[sair]"}},
      {{"  pe", "dido  \n", "\n"}, {"[pedido]", "[]"}},
      {{"co", "nta"}, {"[conta]"}},  // then the end of input, with no newline
  };
  for (const Case& c : cases) {
    TempDir temp;
    const auto fifo = temp.path() / "input";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Read and write: opening does not wait for the loop, and closing is the end of input.
    int input = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(input, 0);
    Journal journal{temp.path() / "journal"};
    auto loop = std::async(std::launch::async, [&] {
      return run_program({"bash", "-c", kLoop, "loop", source, fifo.string(), journal.file.string()});
    });

    for (const std::string& piece : c.pieces) {
      ASSERT_EQ(::write(input, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
      // Two rounds after the piece was written, the loop's read has met it and timed out.
      const long seen = journal.rounds();
      const bool met = eventually(
          [&] { return journal.rounds() >= seen + 2 || loop.wait_for(0s) == std::future_status::ready; },
          60s);
      EXPECT_TRUE(met && journal.rounds() >= seen + 2) << c.pieces.front();
    }
    ::close(input);
    ProgramRun run = loop.get();
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(journal.handled(), c.handled) << c.pieces.front() << "\n" << run.output;
    EXPECT_EQ(journal.lines().empty() ? "" : journal.lines().back(), "end")
        << "the end of input ends the loop";
  }
}

}  // namespace
}  // namespace mesalo::testing
