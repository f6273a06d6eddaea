/*
 * Implements the Spooler interface over libcups, using a fresh connection for each call.
 * list_printers asks the scheduler for each queue's printer-name. open checks the name's syntax,
 * reads the queue's state to confirm it exists, then hands the connection to a CupsPrinter. That
 * printer streams one raw job (start_doc, write, end_doc) and cancels an unfinished job on
 * abort_doc or destruction; status_word reads the queue's state and reasons, which
 * cups_status_bits maps to Windows spooler status bits.
 */
#include "winspool/cups_spooler.hpp"

#include <cups/cups.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "state/log.hpp"

namespace mesalo::winspool {
namespace {

constexpr int kCupsTimeoutMs = 30'000;

struct HttpCloser {
  void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;

struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

// An empty server falls back to cupsServer(). The connection is blocking with a 30 second timeout,
// and a failure reports the host tried along with libcups's last error text.
std::expected<Http, std::string> connect_to(const std::string& server) {
  const char* host = server.empty() ? cupsServer() : server.c_str();
  http_t* http =
      httpConnect2(host, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kCupsTimeoutMs, nullptr);
  if (http == nullptr) {
    return std::unexpected(fmt::format("cannot reach the print server {}: {}", host, cupsLastErrorString()));
  }
  return Http(http);
}

// This is the status of the last request made through libcups; codes above
// IPP_STATUS_OK_CONFLICTING are treated as errors.
bool ipp_failed() {
  return cupsLastError() > IPP_STATUS_OK_CONFLICTING;
}

// A printer list that could not be read: people get the reason in their language, the log
// keeps the scheduler's own text.
std::unexpected<std::string> list_failure(std::string_view reason, std::string_view cups_text) {
  state::log_error(fmt::format("[spooler] printer list failed: {}", cups_text));
  return std::unexpected(std::string(reason));
}

// CUPS queue names are printable and hold no blank, "/" or "#"; anything else cannot name a
// queue and must not reach the request path.
bool is_queue_name(std::string_view name) {
  // Length is capped at 127 bytes. Control bytes, space and DEL fail, while bytes above 0x7F pass,
  // so "Office Laser" and "a/b" are refused.
  if (name.empty() || name.size() > 127) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7F && c != '/' && c != '#';
  });
}

std::string printer_uri(const std::string& name) {
  char uri[HTTP_MAX_URI];
  // The name is percent-encoded into a localhost ipp URI on the IPP port, whatever server_ holds.
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", name.c_str());
  return uri;
}

struct PrinterState {
  int state = IPP_PSTATE_IDLE;
  std::vector<std::string> reasons;
};

std::expected<PrinterState, std::string> read_printer_state(http_t* http, const std::string& name) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(name).c_str());
  static const char* const kWanted[] = {"printer-state", "printer-state-reasons"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
  // cupsDoRequest frees the request itself, so only the response is owned here, by Ipp.
  Ipp response(cupsDoRequest(http, request, "/"));
  if (!response || ipp_failed()) return std::unexpected(std::string(cupsLastErrorString()));

  // Missing attributes leave the defaults: idle, with no reasons.
  PrinterState state;
  if (ipp_attribute_t* attribute = ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM)) {
    state.state = ippGetInteger(attribute, 0);
  }
  if (ipp_attribute_t* attribute =
          ippFindAttribute(response.get(), "printer-state-reasons", IPP_TAG_KEYWORD)) {
    for (int i = 0; i < ippGetCount(attribute); ++i) {
      if (const char* reason = ippGetString(attribute, i, nullptr)) state.reasons.emplace_back(reason);
    }
  }
  return state;
}

// Holds one connection and at most one job. job_id_ zero means no job was created; finished_ true
// means there is nothing left to finish or cancel.
class CupsPrinter final : public SpoolerPrinter {
 public:
  CupsPrinter(std::string server, std::string name, Http http)
      : server_(std::move(server)), name_(std::move(name)), http_(std::move(http)) {}

  // A job that was created but never finished is cancelled here.
  ~CupsPrinter() override {
    if (job_id_ != 0 && !finished_) abort_doc();
  }

  std::expected<void, std::string> start_doc(std::string_view document_name) override {
    std::string title(document_name);
    job_id_ = cupsCreateJob(http_.get(), name_.c_str(), title.c_str(), 0, nullptr);
    if (job_id_ == 0) return std::unexpected(std::string(cupsLastErrorString()));
    // Cleared only after the job exists, so a failed create leaves abort_doc with nothing to do.
    finished_ = false;
    // The document is sent raw, so the bytes reach the printer unfiltered; the final argument
    // marks it as the job's last document.
    if (cupsStartDocument(http_.get(), name_.c_str(), job_id_, title.c_str(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
      std::string text = cupsLastErrorString();
      abort_doc();
      return std::unexpected(text);
    }
    return {};
  }

  // The job is a single byte stream with no page calls, so page boundaries are no-ops.
  std::expected<void, std::string> start_page() override { return {}; }

  std::expected<std::size_t, std::string> write(std::span<const std::uint8_t> bytes) override {
    if (cupsWriteRequestData(http_.get(), reinterpret_cast<const char*>(bytes.data()), bytes.size()) !=
        HTTP_STATUS_CONTINUE) {
      return std::unexpected(std::string(cupsLastErrorString()));
    }
    // On success the whole span is reported as written; there is never a partial count.
    return bytes.size();
  }

  void end_page() override {}

  std::expected<void, std::string> end_doc() override {
    ipp_status_t status = cupsFinishDocument(http_.get(), name_.c_str());
    // Set before the status check so that a failed finish is not cancelled later by abort_doc or
    // the destructor.
    finished_ = true;
    if (status > IPP_STATUS_OK_CONFLICTING) return std::unexpected(std::string(cupsLastErrorString()));
    return {};
  }

  void abort_doc() override {
    if (job_id_ == 0 || finished_) return;
    finished_ = true;
    // Dropping the connection ends the unfinished document; the job is then cancelled so the
    // bytes already sent never print.
    http_.reset();
    // If reconnecting fails, http_ stays empty and status_word reports the connection as lost.
    if (auto http = connect_to(server_)) {
      cupsCancelJob2(http->get(), name_.c_str(), job_id_, 0);
      http_ = std::move(*http);
    }
  }

  std::expected<std::uint32_t, std::string> status_word() override {
    if (!http_) return std::unexpected(std::string("print server connection lost"));
    auto state = read_printer_state(http_.get(), name_);
    if (!state) return std::unexpected(state.error());
    return cups_status_bits(state->state, state->reasons);
  }

 private:
  std::string server_;
  std::string name_;
  Http http_;
  int job_id_ = 0;
  bool finished_ = true;
};

// "media-empty-error" and "media-empty" are the same condition.
std::string_view without_severity(std::string_view reason) {
  for (std::string_view suffix : {"-error", "-warning", "-report"}) {
    if (reason.ends_with(suffix)) return reason.substr(0, reason.size() - suffix.size());
  }
  return reason;
}

}  // namespace

// For example, state 5 with reasons {"media-jam-error"} gives kPaused, kError and kPaperJam. The
// error bit comes from the full reason text, and the condition from the reason without its
// severity suffix. State 3 (idle) sets no bit.
std::uint32_t cups_status_bits(int printer_state, const std::vector<std::string>& reasons) {
  std::uint32_t bits = 0;
  if (printer_state == IPP_PSTATE_STOPPED) bits |= status_bits::kPaused;
  if (printer_state == IPP_PSTATE_PROCESSING) bits |= status_bits::kPrinting;
  for (const std::string& full : reasons) {
    std::string_view reason = without_severity(full);
    if (full.ends_with("-error")) bits |= status_bits::kError;
    if (reason == "media-empty" || reason == "media-needed") bits |= status_bits::kPaperOut;
    if (reason == "media-jam") bits |= status_bits::kPaperJam;
    if (reason == "door-open" || reason == "cover-open" || reason == "interlock-open") {
      bits |= status_bits::kDoorOpen;
    }
    if (reason == "offline" || reason == "shutdown") bits |= status_bits::kOffline;
    if (reason == "toner-low") bits |= status_bits::kTonerLow;
    if (reason == "toner-empty" || reason == "marker-supply-empty") bits |= status_bits::kNoToner;
  }
  return bits;
}

std::expected<std::vector<std::string>, std::string> CupsSpooler::list_printers() {
  auto http = connect_to(server_);
  if (!http) return list_failure(kPrintServiceDown, http.error());
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
  Ipp response(cupsDoRequest(http->get(), request, "/"));
  // A scheduler without queues answers "not found".
  if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return std::vector<std::string>{};
  // This is tested after the not-found case, which returns an empty list even when no response
  // came back.
  if (!response || ipp_failed()) return list_failure(kPrintServiceRefused, cupsLastErrorString());

  std::vector<std::string> names;
  // The response carries attributes group after group; only the printer-name values are kept.
  for (ipp_attribute_t* attribute = ippFirstAttribute(response.get()); attribute != nullptr;
       attribute = ippNextAttribute(response.get())) {
    const char* attribute_name = ippGetName(attribute);
    if (attribute_name == nullptr || std::strcmp(attribute_name, "printer-name") != 0) continue;
    if (const char* name = ippGetString(attribute, 0, nullptr)) names.emplace_back(name);
  }
  return names;
}

std::expected<std::unique_ptr<SpoolerPrinter>, std::string> CupsSpooler::open(const std::string& name) {
  // A malformed name is refused before any connection is made.
  if (!is_queue_name(name)) return std::unexpected(std::string("The printer or class does not exist."));
  auto http = connect_to(server_);
  if (!http) return std::unexpected(http.error());
  // Reading the state confirms the queue exists before the connection is handed to the printer.
  if (auto state = read_printer_state(http->get(), name); !state) return std::unexpected(state.error());
  return std::make_unique<CupsPrinter>(server_, name, std::move(*http));
}

Spooler& system_spooler() {
  // A single spooler with the default server, built on the first call.
  static CupsSpooler spooler;
  return spooler;
}

}  // namespace mesalo::winspool
