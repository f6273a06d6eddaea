#pragma once
// Handing over to a newly installed version. The running program starts the new one in a
// session of its own, with the write end of a pipe as its descriptor 3, named by the variable
// MESALO_UPDATE_READY_FD, and waits for one byte there: the new program writes it once it holds
// the single-instance lock and has finished its set-up. An end of file (the new program ended)
// or the time bound passing means it did not come up.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace mesalo::update {

inline constexpr std::string_view kReadyFdVariable = "MESALO_UPDATE_READY_FD";
inline constexpr std::chrono::milliseconds kStartPatience{60'000};

// Starts `program` and waits up to `patience` for it to report that it is up; answers its
// process id. The error says why it did not: how it ended, or that the time passed (it is then
// ended, with its process group).
std::expected<pid_t, std::string> start_and_await(const std::filesystem::path& program,
                                                  std::chrono::milliseconds patience);

// The new program's side. At the very start, before any thread: takes the descriptor the
// variable names when it is a pipe, keeps it from later children, and clears the variable.
void take_started_signal();

// Reports that this program is up (once; nothing when it was not started by a hand-over).
// Answers whether a report was sent.
bool send_started_signal();

}  // namespace mesalo::update
