#pragma once
// Reading a command's named arguments by kind. Every error is the whole rejection text:
// "invalid args `{key}` for command `{command}`: {reason}".
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/printer_selection.hpp"
#include "support/json.hpp"

namespace mesalo::desktop {

class CommandArgs {
 public:
  // `args` is the call's argument object (anything else counts as having no keys).
  CommandArgs(std::string_view command, const json::Json& args) : command_(command), args_(args) {}

  // Present and a JSON string / boolean.
  std::expected<std::string, std::string> required_string(std::string_view key) const;
  std::expected<bool, std::string> required_bool(std::string_view key) const;
  // Missing or null: nothing; otherwise a JSON string / an integer from 0 to 4294967295.
  std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const;
  std::expected<std::optional<std::uint32_t>, std::string> optional_u32(std::string_view key) const;
  // Present and a JSON array of printer selections.
  std::expected<std::vector<state::PrinterSelection>, std::string> printer_selections(
      std::string_view key) const;

 private:
  std::unexpected<std::string> error(std::string_view key, std::string_view reason) const;
  std::unexpected<std::string> missing(std::string_view key) const;

  std::string_view command_;
  const json::Json& args_;
};

}  // namespace mesalo::desktop
