/*
 * Parses ARP table text into a map from addresses to MACs and reads that text from a file. Each
 * line is split into tokens on Unicode white space. The first token that parses as IPv4 becomes
 * the address in its canonical text, and the first other token that normalizes as a MAC becomes
 * the MAC. lookup_mac_for_ip rereads the whole table on each call, and run_mac_lookup_job runs
 * that look-up on the blocking pool and waits for it.
 */
#include "printer_health/arp_table.hpp"

#include <unicode/uchar.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "printers/ipv4.hpp"
#include "support/text.hpp"

namespace mesalo::printer_health {
namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Tokens separated by Unicode white space, with invalid bytes read as U+FFFD.
std::vector<std::string> tokens_of(std::string_view line) {
  std::vector<std::string> tokens;
  std::string current;
  for (std::size_t i = 0; i < line.size();) {
    // The loop has no step of its own, so decode_at must move i past the character it decodes.
    char32_t c = text::decode_at(line, i);
    if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
    } else {
      text::append_utf8(current, c);
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

}  // namespace

std::optional<std::string> normalize_mac(std::string_view token) {
  std::string mac;
  std::size_t groups = 0;
  std::size_t start = 0;
  // i runs up to token.size() inclusive, so the end of the token closes the last group;
  // "0-1B-2c-3:4:5" gives "00:1b:2c:03:04:05".
  for (std::size_t i = 0; i <= token.size(); ++i) {
    if (i < token.size() && token[i] != '-' && token[i] != ':') continue;
    std::string_view group = token.substr(start, i - start);
    start = i + 1;
    // An empty group rejects doubled or trailing separators, and a seventh group stops the reading
    // at once.
    if (++groups > 6 || group.empty() || group.size() > 2) return std::nullopt;
    for (char c : group) {
      if (!is_hex_digit(c)) return std::nullopt;
    }
    if (!mac.empty()) mac += ':';
    if (group.size() == 1) mac += '0';
    for (char c : group) mac += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  }
  if (groups != 6) return std::nullopt;
  if (mac == "ff:ff:ff:ff:ff:ff" || mac == "00:00:00:00:00:00") return std::nullopt;
  return mac;
}

ArpTable parse_arp_text(std::string_view text) {
  ArpTable table;
  std::size_t start = 0;
  // The `<=` also reads a last line with no newline; text ending in "\n" adds one empty line,
  // which has no tokens.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::optional<std::string> address;
    std::optional<std::string> mac;
    for (const std::string& token : tokens_of(text.substr(start, end - start))) {
      // After an address is found, later tokens are only tried as a MAC. A token before the
      // address that is not IPv4 is tried as a MAC too, while kernel fields such as "0x2" fail as
      // MACs because they have no separators.
      if (!address) {
        if (auto parsed = printers::parse_ipv4(token)) {
          address = parsed->text();
          continue;
        }
      }
      if (!mac) mac = normalize_mac(token);
    }
    // A line with only an address or only a MAC, such as the header line, adds nothing.
    if (address && mac) table.insert_or_assign(*address, *mac);
    start = end + 1;
  }
  return table;
}

ArpTable ProcArpSource::read_arp_table() {
  std::ifstream in(path_, std::ios::binary);
  // An unreadable file looks the same as an empty table to callers.
  if (!in) return {};
  std::ostringstream content;
  content << in.rdbuf();
  return parse_arp_text(content.str());
}

ArpSource& system_arp_source() {
  static ProcArpSource source;
  return source;
}

std::optional<std::string> lookup_mac_for_ip(ArpSource& source, std::string_view host) {
  ArpTable table = source.read_arp_table();
  // The transparent comparator lets the string_view be found without building a std::string.
  auto found = table.find(host);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

std::expected<std::optional<std::string>, std::string> run_mac_lookup_job(Runtime& runtime, ArpSource& source,
                                                                          std::string host) {
  // The lambda holds `source` by reference; join waits for the job to end, so the reference
  // outlives its use.
  return runtime.spawn_blocking([&source, host = std::move(host)] { return lookup_mac_for_ip(source, host); })
      .join();
}

}  // namespace mesalo::printer_health
