#pragma once
// A fake ESC/POS network printer on 127.0.0.1 (or another loopback address) with a free port
// (or a chosen one). It answers DLE EOT n (n = 1 to
// 4) and GS I 67 from a script, records the bytes of every connection, and can refuse
// connections, stay silent, close each connection on accept, or hold a full backlog so that
// connecting times out. Thread-safe; stops in its destructor.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mesalo::testing {

class FakePrinter {
 public:
  enum class Mode {
    Answer,         // accept, record, answer requests from the script
    Silent,         // accept and record, never answer
    CloseOnAccept,  // accept and close at once
    Stalled,        // accept, then never read: the client's writes fill the buffers and block
    Refuse,         // nothing listens on the port: connecting is refused
    FullBacklog,    // listening but never accepting, its queue full: connecting hangs
  };

  struct Connection {
    std::vector<std::uint8_t> bytes;
    bool closed = false;
  };

  static constexpr std::uint8_t kReadyReply = 0x12;

  struct Place {
    std::string host = "127.0.0.1";  // a 127.0.0.0/8 address
    std::uint16_t port = 0;          // 0: a free one
  };

  FakePrinter();
  explicit FakePrinter(Place place);
  ~FakePrinter();
  FakePrinter(const FakePrinter&) = delete;
  FakePrinter& operator=(const FakePrinter&) = delete;

  std::string host() const { return host_; }
  std::uint16_t port() const { return port_; }
  // "HOST:PORT", a network printer address.
  std::string address() const;

  // Takes effect before it returns.
  void set_mode(Mode mode);
  // The bytes answered to DLE EOT n; nothing means that request gets no answer. Every n starts
  // with kReadyReply.
  void set_status_reply(std::uint8_t n, std::optional<std::vector<std::uint8_t>> reply);
  void set_status_reply(std::uint8_t n, std::uint8_t reply) { set_status_reply(n, std::vector{reply}); }
  // Cuts each connection (with a reset) once it has received this many bytes; the bytes past
  // the cut are not recorded. Nothing: never cut.
  void set_cut_after(std::optional<std::size_t> bytes);
  // The bytes answered to GS I 67; starts as "_POS-80" and a NUL.
  void set_model_reply(std::optional<std::vector<std::uint8_t>> reply);

  std::size_t connection_count() const;
  std::vector<Connection> connections() const;
  // The bytes of each connection the client has closed, in accept order, leaving out those
  // that held nothing but status and model requests.
  std::vector<std::vector<std::uint8_t>> jobs() const;
  bool wait_for_connections(std::size_t count, std::chrono::milliseconds limit) const;
  // Waits until `count` jobs are recorded (or the limit passes) and answers the jobs so far.
  std::vector<std::vector<std::uint8_t>> wait_for_jobs(std::size_t count,
                                                       std::chrono::milliseconds limit) const;
  // The same, until `done` holds for the jobs so far: for a count of jobs a test cannot know.
  using JobsCheck = std::function<bool(const std::vector<std::vector<std::uint8_t>>&)>;
  std::vector<std::vector<std::uint8_t>> wait_for_jobs_where(const JobsCheck& done,
                                                             std::chrono::milliseconds limit) const;

  // A loopback port nothing listens on (connecting to it is refused).
  static std::uint16_t unused_port();

 private:
  struct Client {
    int fd;
    std::size_t record;
    std::uint8_t previous[2];
    std::size_t seen;
  };

  void run();
  void apply_mode(Mode mode);
  void open_listener();
  void close_listener();
  void fill_backlog();
  void release_backlog();
  void handle_readable(Client& client);
  void wake();
  std::vector<std::vector<std::uint8_t>> jobs_locked() const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string host_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  int wake_pipe_[2] = {-1, -1};
  bool stopping_ = false;
  Mode wanted_mode_ = Mode::Answer;
  Mode mode_ = Mode::Answer;
  std::map<std::uint8_t, std::optional<std::vector<std::uint8_t>>> status_replies_;
  std::optional<std::vector<std::uint8_t>> model_reply_;
  std::optional<std::size_t> cut_after_;
  std::vector<Connection> records_;
  std::vector<Client> clients_;       // the server thread's only
  std::vector<int> backlog_fillers_;  // the server thread's only
  std::thread thread_;
};

}  // namespace mesalo::testing
