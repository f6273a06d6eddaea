/*
 * Buffers the bytes of a spooler printer and sends them as a raw job on each flush. `write` only
 * appends. `flush` takes the whole buffer, reopens the printer by name and wraps the bytes in one
 * document with one page, writing until all are accepted. `open_winspool_sink` opens the printer
 * once only to check that it exists.
 */
#include "printers/winspool_sink.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "winspool/open_printer.hpp"

namespace mesalo::printers {

SinkResult WinspoolDriver::write(std::span<const std::uint8_t> bytes) {
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

SinkResult WinspoolDriver::flush() {
  // Taking the buffer and then clearing it leaves it empty even if the job fails, so a failed
  // flush drops those bytes.
  std::vector<std::uint8_t> content = std::move(buffer_);
  buffer_.clear();
  if (content.empty()) return {};

  auto printer = winspool::open_winspool_printer(*spooler_, name_);
  if (!printer) return std::unexpected(printer.error());
  winspool::SpoolerPrinter& job = **printer;

  // No document has started yet, so there is nothing to abort here.
  if (auto started = job.start_doc(kJobDocumentName); !started) {
    return std::unexpected(fmt::format("StartDocPrinter falhou: {}", started.error()));
  }
  if (auto page = job.start_page(); !page) {
    job.abort_doc();
    return std::unexpected(fmt::format("StartPagePrinter falhou: {}", page.error()));
  }

  std::optional<std::string> failure;
  std::size_t written = 0;
  while (written < content.size()) {
    auto n = job.write(std::span(content).subspan(written));
    if (!n) {
      failure = fmt::format("WritePrinter falhou: {}", n.error());
      break;
    }
    // A write that accepts zero bytes is counted as a failure. Otherwise the loop would never move
    // forward.
    if (*n == 0) {
      failure = "WritePrinter não gravou nenhum byte";
      break;
    }
    // Caps the count at what is left, so `written` never passes the buffer size and the next
    // subspan stays in range.
    written += std::min(*n, content.size() - written);
  }

  // Once a page has started it is always ended, before either aborting or ending the document.
  job.end_page();
  if (failure) {
    job.abort_doc();
    return std::unexpected(*failure);
  }
  if (auto ended = job.end_doc(); !ended) {
    return std::unexpected(fmt::format("EndDocPrinter falhou: {}", ended.error()));
  }
  return {};
}

std::expected<std::unique_ptr<ByteSink>, std::string> open_winspool_sink(const std::string& name,
                                                                         winspool::Spooler& spooler) {
  auto printer = winspool::open_winspool_printer(spooler, name);
  if (!printer) return std::unexpected(printer.error());
  // Drops the handle opened for the check. The driver opens the printer again on each flush.
  printer->reset();
  return std::make_unique<WinspoolDriver>(name, spooler);
}

}  // namespace mesalo::printers
