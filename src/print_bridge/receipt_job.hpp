#pragma once
// One queued bill print job, as the bill poll answers it.
#include <cstdint>
#include <optional>
#include <string>

#include "support/json.hpp"

namespace mesalo::print_bridge {

struct ReceiptJob {
  std::string id;
  std::string venda_id;
  std::string impressora_ip;    // the printer address text the bill goes to
  std::int64_t tentativas = 0;  // failed attempts so far
};

// Nothing when `id`, `venda_id` or `impressora_ip` is not a text.
std::optional<ReceiptJob> read_receipt_job(const json::Json& row);

}  // namespace mesalo::print_bridge
