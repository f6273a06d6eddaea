#pragma once
// An in-memory spooler for the states a real scheduler cannot be made to show (paper out, door
// open, short writes, failing calls). It keeps a journal of every call and the bytes of each
// completed job. Single-threaded, like the drivers that use it.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "winspool/spooler.hpp"

namespace mesalo::testing {

class FakeSpooler : public winspool::Spooler {
 public:
  // Listed printers, in order; only these open.
  std::vector<std::string> printers;
  // Status words by printer name (0 when absent).
  std::map<std::string, std::uint32_t> status;

  std::optional<std::string> list_error;
  std::optional<std::string> open_error;
  std::optional<std::string> start_doc_error;
  std::optional<std::string> start_page_error;
  std::optional<std::string> end_doc_error;
  std::optional<std::string> status_error;
  // The answers to the next writes, in order: how many bytes to accept at most, or an error
  // text. Writes beyond the script accept everything.
  std::deque<std::variant<std::size_t, std::string>> write_answers;

  // "open NAME", "start_doc DOC", "start_page", "write N", "end_page", "end_doc", "abort_doc",
  // "status", "close".
  std::vector<std::string> calls;
  // Bytes of every job ended with end_doc.
  std::vector<std::vector<std::uint8_t>> jobs;

  std::expected<std::vector<std::string>, std::string> list_printers() override;
  std::expected<std::unique_ptr<winspool::SpoolerPrinter>, std::string> open(
      const std::string& name) override;
};

}  // namespace mesalo::testing
