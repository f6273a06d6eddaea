#include "main/small_commands.hpp"

#include <algorithm>
#include <filesystem>

#include "config/app_identity.hpp"
#include "state/local_files.hpp"
#include "state/log_file.hpp"

namespace mesalo::desktop {

namespace {

CommandAnswer null_or(std::expected<void, std::string> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return json::Json(nullptr);
}

// Only a path inside the dashboard: anything that could end the host part or smuggle in
// another address is refused.
bool is_dashboard_path(std::string_view path) {
  if (!path.starts_with('/')) return false;
  return std::ranges::none_of(path, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '\\' || byte <= 0x20 || byte == 0x7F;
  });
}

}  // namespace

CommandAnswer is_paired() {
  return json::Json(state::load_pairing().has_value());
}

CommandAnswer app_version() {
  return json::Json(std::string(app_identity::version));
}

CommandAnswer open_external(OpenerPort& opener, std::string_view dashboard_host, std::string_view path) {
  if (!is_dashboard_path(path)) return std::unexpected(std::string(kInvalidAddress));
  std::string url = "https://";
  url.append(dashboard_host).append(path);
  return null_or(opener.open_url(url));
}

CommandAnswer open_log(OpenerPort& opener) {
  const auto path = state::log_path();
  if (!path) return std::unexpected(std::string(kLogUnavailable));
  std::error_code error;
  if (!std::filesystem::exists(*path, error)) state::append_log_line(kLogFirstOpened);
  return null_or(opener.open_file(*path));
}

CommandAnswer get_settings() {
  const state::Settings settings = state::load_settings();
  json::Json answer = json::Json::object();
  answer["prevent_sleep"] = settings.prevent_sleep;
  answer["auto_update"] = settings.auto_update;
  return answer;
}

void set_prevent_sleep(PowerPort& power, bool enabled, AnswerLater answer) {
  // Saved first: a choice that cannot be kept must not reach the system either, or the switch
  // (turned back by the page) and the computer would disagree until the next start.
  if (auto saved = state::save_settings(enabled, state::load_settings().auto_update); !saved) {
    answer(std::unexpected(std::move(saved.error())));
    return;
  }
  power.set_keep_awake(enabled, [answer = std::move(answer)](std::expected<void, std::string> applied) {
    if (!applied)
      answer(json::Json{{"aplicado", false}});
    else
      answer(json::Json(nullptr));
  });
}

CommandAnswer set_auto_update(bool enabled) {
  return null_or(state::save_settings(state::load_settings().prevent_sleep, enabled));
}

}  // namespace mesalo::desktop
