#pragma once
// The MAC address last seen for each network printer, by printer id, kept for the life of the
// process and in "printer-macs.json" ({"macs":{id:mac}}, compact) in the local data folder.
// The file is read once, on first use, and rewritten whole when a MAC is new or changed.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mesalo::printer_health {

struct Cache {
  std::map<std::string, std::string, std::less<>> macs;
  bool operator==(const Cache&) const = default;
};

// The object with `macs` (other keys ignored) or the one-element positional array [macs];
// blanks after the value allowed. A missing `macs`, `macs` given twice, a value that is not
// text, or trailing text: nothing.
std::optional<Cache> parse_mac_cache(std::string_view text);
std::string serialize_mac_cache(const Cache& cache);

// The data folder joined with "printer-macs.json"; nothing when it is unresolved.
std::optional<std::filesystem::path> printer_macs_path();

class MacCache {
 public:
  using PathProvider = std::function<std::optional<std::filesystem::path>()>;
  explicit MacCache(PathProvider path = printer_macs_path) : path_(std::move(path)) {}

  std::optional<std::string> cached_printer_mac(std::string_view printer_id);
  // Stores the MAC; writes the file (a temporary beside it, renamed over it) only when the
  // entry is new or different. Failures keep the change in memory and are not reported.
  void save_printer_mac(std::string_view printer_id, std::string_view mac);

 private:
  std::optional<Cache> read_file() const;
  // The cache, read from the file on first use; `lock` holds mutex_ on entry and on return.
  Cache& loaded(std::unique_lock<std::mutex>& lock);

  PathProvider path_;
  std::mutex mutex_;
  std::optional<Cache> cache_;
};

// The process's cache, shared by every monitor and check.
MacCache& process_mac_cache();

}  // namespace mesalo::printer_health
