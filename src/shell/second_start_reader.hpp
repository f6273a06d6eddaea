#pragma once
// Serves the instance socket on a thread of its own, so a slow or silent peer never holds up
// the window: it accepts, checks each peer's user, reads each message within its time and size
// limits, several connections at once up to a bound, and answers the receipt. Only a decoded
// second start leaves this thread, through `deliver`.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "shell/single_instance.hpp"

namespace mesalo::shell {

struct SecondStartLimits {
  std::size_t max_connections = 32;              // read at once; more wait in the listen queue
  std::chrono::milliseconds read_limit{2000};    // for one whole message
  std::chrono::milliseconds accept_pause{1000};  // after accept failed for want of a resource
};

class SecondStartReader {
 public:
  using Deliver = std::function<void(SecondStart)>;
  // A line for the log: a refused connection, or accept failing (once until it works again).
  using Report = std::function<void(const std::string&)>;
  // Takes one connection off the listening socket: a non-blocking descriptor, or -1 with errno.
  using Accept = std::function<int(int listening_fd)>;
  static int system_accept(int listening_fd);

  // Starts the thread; `deliver` and `report` are called on it.
  static std::expected<std::unique_ptr<SecondStartReader>, std::string> start(InstanceServer server,
                                                                              Deliver deliver, Report report,
                                                                              SecondStartLimits limits = {},
                                                                              Accept accept = system_accept);
  ~SecondStartReader();  // stops the thread; connections still being read are closed
  SecondStartReader(const SecondStartReader&) = delete;
  SecondStartReader& operator=(const SecondStartReader&) = delete;

 private:
  SecondStartReader(InstanceServer server, Deliver deliver, Report report, SecondStartLimits limits,
                    Accept accept, int wake_read, int wake_write);
  void run();

  InstanceServer server_;
  Deliver deliver_;
  Report report_;
  SecondStartLimits limits_;
  Accept accept_;
  int wake_[2];
  std::thread thread_;
};

}  // namespace mesalo::shell
