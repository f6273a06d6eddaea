/*
 * Builds, but does not send, the PATCH that sets a printer row's last_printed_at to kNow, filtered
 * by the encoded printer id; set_json_body adds the JSON content type.
 */
#include "backend/printer_stamp.hpp"

#include "backend/requests.hpp"
#include "backend/url.hpp"

namespace mesalo::backend {

HttpRequest build_printer_stamp_request(const ServiceSettings& settings, std::string_view access_token,
                                        std::string_view printer_id) {
  HttpRequest request = build_patch_request(
      settings.api_key, access_token, Url::rest(settings.backend_url, "printers").eq("id", printer_id).str());
  set_json_body(request, json::Json{{"last_printed_at", kNow}});
  return request;
}

}  // namespace mesalo::backend
