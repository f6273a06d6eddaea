#pragma once
// The stamp a printer row gets after something printed on it: the backend writes its own time.
#include <string_view>

#include "support/http_client.hpp"
#include "support/service_settings.hpp"

namespace mesalo::backend {

// PATCH "{base}/rest/v1/printers?id=eq.{printer_id}" with {"last_printed_at":"now"}.
HttpRequest build_printer_stamp_request(const ServiceSettings& settings, std::string_view access_token,
                                        std::string_view printer_id);

}  // namespace mesalo::backend
