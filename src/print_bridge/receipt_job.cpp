/*
 * Turns one row of the bill poll into a ReceiptJob, and rejects the row when `id`, `venda_id` or
 * `impressora_ip` is missing or is not a text.
 */
#include "print_bridge/receipt_job.hpp"

#include "print_bridge/row_fields.hpp"

namespace mesalo::print_bridge {

std::optional<ReceiptJob> read_receipt_job(const json::Json& row) {
  auto id = text_at(row, {"id"});
  auto venda_id = text_at(row, {"venda_id"});
  auto impressora_ip = text_at(row, {"impressora_ip"});
  if (!id || !venda_id || !impressora_ip) return std::nullopt;
  // A missing or non-integer `tentativas` counts as zero failed attempts, so it never rejects the
  // row.
  return ReceiptJob{.id = std::move(*id),
                    .venda_id = std::move(*venda_id),
                    .impressora_ip = std::move(*impressora_ip),
                    .tentativas = i64_at(row, {"tentativas"}).value_or(0)};
}

}  // namespace mesalo::print_bridge
