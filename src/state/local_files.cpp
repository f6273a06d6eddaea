/*
 * Reads and writes the pairing and settings records in the data folder. Loading resolves the path,
 * reads the whole file and hands the text to the strict parser, and turns every failure into "not
 * paired" or into the default settings. Saving serializes the record, creates the folder and then
 * replaces the file through replace_file_contents, with a mode chosen per file. The parsers accept
 * an object or a positional array, while the serializers always write the object form.
 */
#include "state/local_files.hpp"

#include <fstream>
#include <sstream>

#include "state/app_data_dir.hpp"
#include "state/file_replace.hpp"
#include "state/private_folder.hpp"
#include "support/json.hpp"

namespace mesalo::state {

namespace {

using json::Json;

constexpr mode_t kPairingFileMode = 0600;
// Settings carry no credential, so they get the wider 0644.
constexpr mode_t kSettingsFileMode = 0644;

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  // Only a stream failure (badbit) rejects the read, so an empty file still comes back here as an
  // empty string.
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

std::expected<void, std::string> save_in_data_folder(const std::optional<std::filesystem::path>& path,
                                                     std::string_view content, mode_t mode) {
  if (!path) return std::unexpected("no app data dir");
  // The parent of the file path is the data folder itself. It must exist before
  // replace_file_contents opens its temporary there with O_CREAT, which creates no folders.
  if (auto made = create_private_folders(path->parent_path()); !made) return made;
  return replace_file_contents(*path, content, mode);
}

// A boolean of the record: absent keeps the default, anything but true/false is invalid.
bool read_flag(const Json& object, std::string_view key, bool& flag) {
  const Json* value = json::member(object, key);
  // {"prevent_sleep":false} leaves auto_update at its default of true, while {"auto_update":"yes"}
  // fails the whole record.
  if (!value) return true;
  if (!value->is_boolean()) return false;
  flag = value->get<bool>();
  return true;
}

}  // namespace

std::optional<StoredPairing> parse_stored_pairing(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::nullopt;
  if (value->is_array()) {
    // The array form must hold exactly two strings, email then token: ["e","t"] is accepted, but
    // ["e"] or ["e",1] is not.
    if (value->size() != 2 || !(*value)[0].is_string() || !(*value)[1].is_string()) return std::nullopt;
    return StoredPairing{(*value)[0].get<std::string>(), (*value)[1].get<std::string>()};
  }
  if (!value->is_object()) return std::nullopt;
  const Json* email = json::member(*value, "email");
  const Json* token = json::member(*value, "token");
  if (!email || !token || !email->is_string() || !token->is_string()) return std::nullopt;
  return StoredPairing{email->get<std::string>(), token->get<std::string>()};
}

std::optional<Settings> parse_settings(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::nullopt;
  Settings settings;
  if (value->is_array()) {
    // The settings array may be shorter than the record: [] keeps both defaults, [false] sets only
    // prevent_sleep, [false,true] sets both, and a third element rejects it.
    if (value->size() > 2) return std::nullopt;
    bool* fields[] = {&settings.prevent_sleep, &settings.auto_update};
    for (std::size_t i = 0; i < value->size(); ++i) {
      if (!(*value)[i].is_boolean()) return std::nullopt;
      *fields[i] = (*value)[i].get<bool>();
    }
    return settings;
  }
  if (!value->is_object()) return std::nullopt;
  if (!read_flag(*value, "prevent_sleep", settings.prevent_sleep) ||
      !read_flag(*value, "auto_update", settings.auto_update)) {
    return std::nullopt;
  }
  return settings;
}

std::string serialize_stored_pairing(const StoredPairing& pairing) {
  Json object = Json::object();
  object["email"] = pairing.email;
  object["token"] = pairing.token;
  return json::dump(object);
}

std::string serialize_settings(const Settings& settings) {
  Json object = Json::object();
  object["prevent_sleep"] = settings.prevent_sleep;
  object["auto_update"] = settings.auto_update;
  return json::dump(object);
}

std::optional<StoredPairing> load_pairing() {
  auto path = pairing_path();
  if (!path) return std::nullopt;
  auto content = read_whole_file(*path);
  if (!content) return std::nullopt;
  return parse_stored_pairing(*content);
}

Settings load_settings() {
  auto path = settings_path();
  if (!path) return Settings{};
  auto content = read_whole_file(*path);
  if (!content) return Settings{};
  return parse_settings(*content).value_or(Settings{});
}

std::expected<void, std::string> save_pairing(std::string_view email, std::string_view token) {
  // The views are copied into strings because StoredPairing owns its std::string fields.
  return save_in_data_folder(
      pairing_path(), serialize_stored_pairing({std::string(email), std::string(token)}), kPairingFileMode);
}

std::expected<void, std::string> save_settings(bool prevent_sleep, bool auto_update) {
  return save_in_data_folder(settings_path(), serialize_settings({prevent_sleep, auto_update}),
                             kSettingsFileMode);
}

}  // namespace mesalo::state
