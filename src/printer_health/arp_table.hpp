#pragma once
// The system's table of IPv4 addresses and the MAC addresses of their hosts. On this platform
// it is read from /proc/net/arp (no process is started); the same reader understands the
// output of "arp -a".
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/runtime.hpp"

namespace mesalo::printer_health {

// Canonical dotted-decimal address -> MAC as six lower-case two-digit groups joined by ":".
using ArpTable = std::map<std::string, std::string, std::less<>>;

// A token of six groups of one or two hexadecimal digits separated by "-" or ":", in the
// form above; nothing for anything else and for the broadcast and all-zero addresses.
std::optional<std::string> normalize_mac(std::string_view token);

// Each line gives its first dotted-decimal token and its first MAC token; a line with both adds
// the pair (a later line with the same address wins). Invalid UTF-8 never stops the reading.
ArpTable parse_arp_text(std::string_view text);

class ArpSource {
 public:
  virtual ~ArpSource() = default;
  // The table now; empty when it cannot be read. Blocking.
  virtual ArpTable read_arp_table() = 0;
};

// Reads a file in the kernel's /proc/net/arp layout.
class ProcArpSource final : public ArpSource {
 public:
  explicit ProcArpSource(std::filesystem::path path = "/proc/net/arp") : path_(std::move(path)) {}
  ArpTable read_arp_table() override;

 private:
  std::filesystem::path path_;
};

ArpSource& system_arp_source();

// The MAC the table holds for exactly this text (a host name or a non-canonical form finds
// nothing). Blocking.
std::optional<std::string> lookup_mac_for_ip(ArpSource& source, std::string_view host);

// The look-up as a job of the blocking pool.
std::expected<std::optional<std::string>, std::string> run_mac_lookup_job(Runtime& runtime, ArpSource& source,
                                                                          std::string host);

}  // namespace mesalo::printer_health
