/*
 * Runs a real CUPS scheduler for a test and drives its command-line tools. start writes a
 * cupsd.conf that listens only on a Unix socket inside the object's temporary folder, and a
 * cups-files.conf that puts every server folder under that same folder. It then spawns cupsd in
 * the foreground and polls the socket until it answers, the process exits or 15 s pass. Each queue
 * method runs one CUPS tool against that socket through run_tool, which waits at most 30 s and
 * returns the tool's combined output on failure. The destructor sends SIGTERM and escalates to
 * SIGKILL after 5 s; a pid_ of -1 means there is nothing to stop.
 */
#include "support/cupsd.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

// Handed to posix_spawnp so that cupsd and every tool inherit the test's environment unchanged.
extern char** environ;

namespace mesalo::testing {
namespace {

namespace fs = std::filesystem;

// Truncates the file and writes the text; a failed open or write is not reported here.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// Returns the whole file as text, or an empty string when the file cannot be opened.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts args[0] with stdin on /dev/null and both stdout and stderr appended to `output`, and
// returns its pid without waiting for it. On failure it returns the error text. The caller owns
// the child and must reap it with waitpid.
std::expected<pid_t, std::string> spawn(const std::vector<std::string>& args, const fs::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  // The dup2 runs after the open, so stderr becomes a copy of the file just opened on stdout and
  // both streams interleave in one file.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> argv;
  // argv needs char*, so it points into the strings of `args`; they outlive the posix_spawnp call
  // that reads them.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The CUPS tools live in sbin, which a test's PATH may lack.
  std::string program = args[0];
  // The first folder that holds a file with that name wins. When none does, the bare name stays,
  // and posix_spawnp searches PATH for it.
  for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/"}) {
    if (fs::exists(std::string(folder) + args[0])) {
      program = std::string(folder) + args[0];
      break;
    }
  }
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number rather than setting errno, so the message is built from
  // rc.
  if (rc != 0) return std::unexpected(fmt::format("cannot start {}: {}", args[0], std::strerror(rc)));
  return pid;
}

// A readiness probe: true only when a stream connect to the socket path succeeds. strncpy copies
// at most one byte less than sun_path, so the zeroed struct keeps a terminating null even for a
// long path.
bool socket_answers(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Listens on the socket path alone and allows every location and operation with no authentication,
// so lpadmin and the other tools need no credentials. MaxLogSize 0 keeps the error log in one file
// that error_log can read.
std::string cupsd_conf(const std::string& socket_path) {
  return fmt::format(R"(Listen {}
Browsing Off
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
LogLevel info
MaxLogSize 0
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
)",
                     socket_path);
}

// Every writable folder and log is placed under `root` through the repeated {0}; ServerBin and
// DataDir still point at the system's installed CUPS files.
std::string cups_files_conf(const fs::path& root) {
  return fmt::format(R"(User lp
Group lp
SystemGroup root
ServerRoot {0}/root
RequestRoot {0}/spool
CacheDir {0}/cache
StateDir {0}/state
TempDir {0}/tmp
ErrorLog {0}/log/error_log
AccessLog {0}/log/access_log
PageLog {0}/log/page_log
Printcap {0}/printcap
ServerBin /usr/lib/cups
DataDir /usr/share/cups
)",
                     root.string());
}

}  // namespace

std::expected<std::unique_ptr<Cupsd>, std::string> Cupsd::start() {
  // The constructor is private, so make_unique cannot reach it and plain new is used.
  std::unique_ptr<Cupsd> cupsd(new Cupsd());
  const fs::path& root = cupsd->dir_.path();
  // The scheduler's children run as lp and must reach these folders.
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  for (const char* folder : {"root", "spool", "cache", "state", "tmp", "log"})
    fs::create_directory(root / folder);
  // The scheduler and its children write temporary files here, so the folder is open to all, with
  // the sticky bit set.
  fs::permissions(root / "tmp", fs::perms::all | fs::perms::sticky_bit);
  cupsd->socket_path_ = (root / "cups.sock").string();
  write_file(root / "cupsd.conf", cupsd_conf(cupsd->socket_path_));
  write_file(root / "cups-files.conf", cups_files_conf(root));

  // -f keeps cupsd in the foreground, so the spawned pid is the scheduler itself, which the
  // destructor can signal and reap. -c and -s point it at the two generated files.
  auto pid =
      spawn({"cupsd", "-f", "-c", (root / "cupsd.conf").string(), "-s", (root / "cups-files.conf").string()},
            root / "cupsd.out");
  if (!pid) return std::unexpected(pid.error());
  // pid_ is set before polling. Every failure return below that leaves it set then destroys
  // `cupsd`, and the destructor stops the process.
  cupsd->pid_ = *pid;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // Polls every 20 ms, so a slow start costs at most one extra interval after the socket first
  // accepts.
  while (!socket_answers(cupsd->socket_path_)) {
    int status = 0;
    // With WNOHANG, waitpid returns the pid only once the child has ended. The child is then
    // reaped, and pid_ is cleared so the destructor does not signal a pid that may since have been
    // reused.
    if (waitpid(cupsd->pid_, &status, WNOHANG) == cupsd->pid_) {
      cupsd->pid_ = -1;
      return std::unexpected(
          fmt::format("cupsd exited: {}{}", read_file(root / "cupsd.out"), cupsd->error_log()));
    }
    // On a timeout pid_ is still set, so destroying `cupsd` on return kills the stuck scheduler.
    if (std::chrono::steady_clock::now() > deadline) {
      return std::unexpected(fmt::format("cupsd did not come up: {}", cupsd->error_log()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cupsd;
}

Cupsd::~Cupsd() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // Loops while waitpid reports the child still running; a reap or any waitpid error ends the
  // loop.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      // After SIGKILL a blocking wait is certain to end, and it reaps the child so no zombie is
      // left.
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Every call shares one tool.out in the temporary folder, so only the latest tool's output is
// kept. Calls must not overlap.
std::expected<void, std::string> Cupsd::run_tool(std::vector<std::string> args) const {
  fs::path output = dir_.path() / "tool.out";
  // spawn opens the file for appending, so it is removed first; otherwise a failure message would
  // repeat the output of earlier tools.
  fs::remove(output);
  auto pid = spawn(args, output);
  if (!pid) return std::unexpected(pid.error());
  int status = 0;
  // A tool that hangs (a scheduler that stopped answering) fails the call instead of the run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  pid_t waited = 0;
  // Keeps polling while the tool runs, and also when waitpid was interrupted by a signal. Any
  // other error ends the loop with status still 0, and the call then reports success.
  while ((waited = waitpid(*pid, &status, WNOHANG)) == 0 || (waited < 0 && errno == EINTR)) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(*pid, SIGKILL);
      waitpid(*pid, &status, 0);
      return std::unexpected(fmt::format("{} did not end within 30 s: {}", args[0], read_file(output)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A tool killed by a signal also counts as failed, since only a normal exit with code 0 passes.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::unexpected(fmt::format("{} failed: {}", args[0], read_file(output)));
  }
  return {};
}

// -E enables the queue and makes it accept jobs. -m raw installs no driver, so job bytes reach the
// device unchanged.
std::expected<void, std::string> Cupsd::add_raw_queue(const std::string& name,
                                                      const std::string& device_uri) {
  return run_tool({"lpadmin", "-h", socket_path_, "-p", name, "-E", "-v", device_uri, "-m", "raw"});
}

std::expected<void, std::string> Cupsd::remove_queue(const std::string& name) {
  return run_tool({"lpadmin", "-h", socket_path_, "-x", name});
}

std::expected<void, std::string> Cupsd::disable_queue(const std::string& name) {
  return run_tool({"cupsdisable", "-h", socket_path_, name});
}

std::expected<void, std::string> Cupsd::reject_jobs(const std::string& name) {
  return run_tool({"cupsreject", "-h", socket_path_, name});
}

std::string Cupsd::error_log() const {
  return read_file(dir_.path() / "log" / "error_log");
}

}  // namespace mesalo::testing
