#pragma once
// Desktop notifications through the session's notification service (libnotify).
#include <expected>
#include <string>
#include <string_view>

namespace mesalo::shell {

std::expected<void, std::string> show_desktop_notification(std::string_view title, std::string_view body);

}  // namespace mesalo::shell
