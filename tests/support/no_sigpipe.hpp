#pragma once
// Test peers write to connections that the program under test may already have closed. Such a
// write raises SIGPIPE in the writing thread, which by default ends the whole test process.
// Blocked in the peer's own threads (threads they start inherit it), the write fails with EPIPE
// instead; the rest of the process, the code under test included, keeps the default.
#include <csignal>

namespace mesalo::testing {

inline void block_sigpipe_in_this_thread() {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
}

}  // namespace mesalo::testing
