#pragma once
// The printer-list refresh after a pairing or a recovery, and the window's status read.
#include <cstddef>
#include <optional>
#include <string_view>

#include "state/app_handle.hpp"
#include "support/http_client.hpp"
#include "support/json.hpp"
#include "support/service_settings.hpp"

namespace mesalo::agent {

// Reads this computer's printer rows and makes them the printer list of a fresh status
// record that keeps only `tenant_nome` (also when the read failed: then no printers); rebuilds
// the tray and emits "bridge-status" from a copy, outside the lock. The number of entries
// stored, or nothing when the read failed (transport, status outside 2xx, body not JSON).
std::optional<std::size_t> refresh_printers(state::AppHandle& app, const HttpClient& client,
                                            const ServiceSettings& settings, std::string_view access_token,
                                            std::string_view computer_id);

// After a save: reads this computer's printer rows again and shows them at once as being checked
// (`verificando`), each keeping the check results it had under the same id, so the window never
// shows a list that contradicts the save. With the read answered, "no printers configured" is
// set when none is left and cleared when there are some; other problems stay. A failed read only
// marks the check. Rebuilds the tray and emits "bridge-status" from a copy, outside the lock.
void show_saved_printers(state::AppHandle& app, const HttpClient& client, const ServiceSettings& settings,
                         std::string_view access_token, std::string_view computer_id);

// The JSON form of a copy of the status record; no request.
json::Json get_status(state::AppHandle& app);

}  // namespace mesalo::agent
