#pragma once
// The two small records kept in the local data folder: the pairing of this computer
// ("pairing.json") and the window's preferences ("settings.json").
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mesalo::state {

struct StoredPairing {
  std::string email{};
  std::string token{};  // the computer's credential, also its sign-in password
  bool operator==(const StoredPairing&) const = default;
};

struct Settings {
  bool prevent_sleep = true;
  bool auto_update = true;
  bool operator==(const Settings&) const = default;
};

// Readers of the file contents. The text must be exactly one JSON value (blanks around it
// allowed; no byte-order mark, no trailing text, no key given twice): an object with the
// record's keys (others ignored) or the positional array form. Nothing when invalid.
std::optional<StoredPairing> parse_stored_pairing(std::string_view text);
std::optional<Settings> parse_settings(std::string_view text);

// Compact JSON with the keys in record order, e.g. {"prevent_sleep":true,"auto_update":true}.
std::string serialize_stored_pairing(const StoredPairing& pairing);
std::string serialize_settings(const Settings& settings);

// Nothing when the data folder is unresolved or the file is missing, unreadable or invalid:
// the computer is not paired.
std::optional<StoredPairing> load_pairing();
// Both true when the data folder is unresolved or the file is missing, unreadable or invalid.
Settings load_settings();

// Write the file, creating the data folder (mode 0700) when missing. The new content replaces
// the old one in a single rename, so a failed or interrupted write leaves the previous file.
// "pairing.json" is readable by its owner only (0600). Errors: "no app data dir", or the file
// layer's text.
std::expected<void, std::string> save_pairing(std::string_view email, std::string_view token);
std::expected<void, std::string> save_settings(bool prevent_sleep, bool auto_update);

}  // namespace mesalo::state
