#pragma once
// The window's quick commands: they read or write the local files, open things with the
// system's default handler and switch the keep-awake request. Each answers JSON (null for a
// success without data) or the error text.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "main/desktop_ports.hpp"
#include "support/json.hpp"

namespace mesalo::desktop {

using CommandAnswer = std::expected<json::Json, std::string>;
// Receives a command's answer once, when it is ready.
using AnswerLater = std::function<void(CommandAnswer)>;

inline constexpr std::string_view kInvalidAddress = "Endereço inválido.";
inline constexpr std::string_view kLogUnavailable = "Registro indisponível.";
inline constexpr std::string_view kLogFirstOpened = "Registro aberto pela primeira vez.";

// true when a pairing is stored.
CommandAnswer is_paired();
// "0.2.7".
CommandAnswer app_version();
// Opens "https://{dashboard_host}{path}" in the browser. A path that does not start with "/" or
// holds "\", white space or a control character is refused with "Endereço inválido.": it could
// name another host.
CommandAnswer open_external(OpenerPort& opener, std::string_view dashboard_host, std::string_view path);
// Opens the log file, writing "Registro aberto pela primeira vez." first when it does not exist;
// "Registro indisponível." when the process has no log file.
CommandAnswer open_log(OpenerPort& opener);
// {"prevent_sleep":bool,"auto_update":bool}
CommandAnswer get_settings();
// Saves the keep-awake choice, then asks the system for it. Answers null, the saving error's text
// (at once; the system is then left as it was), or {"aplicado":false} when the setting was saved
// but the system refused the request (the reason is in the log). The system's answer is not
// waited for: `answer` is called once it comes, from the thread the port answers on.
void set_prevent_sleep(PowerPort& power, bool enabled, AnswerLater answer);
CommandAnswer set_auto_update(bool enabled);

}  // namespace mesalo::desktop
