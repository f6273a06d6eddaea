/*
 * Reads typed values out of one command's JSON argument object and turns each absence or mismatch
 * into the full rejection text built by error(). A read stops at the first key that is missing or
 * of the wrong kind. CommandArgs holds only a reference to the arguments, so the JSON it was built
 * from must outlive it.
 */
#include "main/command_args.hpp"

#include <fmt/format.h>

namespace mesalo::desktop {

std::unexpected<std::string> CommandArgs::error(std::string_view key, std::string_view reason) const {
  return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
}

// The reason repeats the command and the key. A missing "path" for open_external reads "invalid
// args `path` for command `open_external`: command open_external missing required key path".
std::unexpected<std::string> CommandArgs::missing(std::string_view key) const {
  return error(key, fmt::format("command {} missing required key {}", command_, key));
}

std::expected<std::string, std::string> CommandArgs::required_string(std::string_view key) const {
  const json::Json* value = json::member(args_, key);
  if (value == nullptr) return missing(key);
  // A key set to null is present but not a string, so a required key holding null gets this type
  // error rather than the missing-key text.
  if (!value->is_string()) return error(key, json::invalid_type(*value, "a string"));
  return value->get<std::string>();
}

std::expected<bool, std::string> CommandArgs::required_bool(std::string_view key) const {
  const json::Json* value = json::member(args_, key);
  if (value == nullptr) return missing(key);
  if (!value->is_boolean()) return error(key, json::invalid_type(*value, "a boolean"));
  return value->get<bool>();
}

std::expected<std::optional<std::string>, std::string> CommandArgs::optional_string(
    std::string_view key) const {
  const json::Json* value = json::member(args_, key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return error(key, json::invalid_type(*value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

std::expected<std::optional<std::uint32_t>, std::string> CommandArgs::optional_u32(
    std::string_view key) const {
  const json::Json* value = json::member(args_, key);
  if (value == nullptr || value->is_null()) return std::optional<std::uint32_t>{};
  if (const auto number = json::as_u32(*value)) return std::optional<std::uint32_t>(*number);
  // An integer that as_u32 turns down, such as -1 or 5000000000, gets a value error naming it. A
  // float, a string or any other kind gets the type error below.
  if (value->is_number_integer())
    return error(key, fmt::format("invalid value: {}, expected u32", json::describe_unexpected(*value)));
  return error(key, json::invalid_type(*value, "u32"));
}

std::expected<std::vector<state::PrinterSelection>, std::string> CommandArgs::printer_selections(
    std::string_view key) const {
  const json::Json* value = json::member(args_, key);
  if (value == nullptr) return missing(key);
  auto selections = state::read_printer_selections(*value);
  if (!selections) return error(key, selections.error());
  return selections;
}

}  // namespace mesalo::desktop
