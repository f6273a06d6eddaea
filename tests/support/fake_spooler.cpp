/*
 * Implements the in-memory spooler. open checks the listed names and returns a FakeSpoolerPrinter
 * that writes its journal lines to the spooler and reads its scripted errors from it, so the
 * spooler must outlive every printer it opens. A printer gathers written bytes in its own job
 * buffer. start_doc clears that buffer, and only a successful end_doc copies it into jobs.
 * Destroying the printer journals close.
 */
#include "support/fake_spooler.hpp"

#include <algorithm>

namespace mesalo::testing {
namespace {

class FakeSpoolerPrinter final : public winspool::SpoolerPrinter {
 public:
  FakeSpoolerPrinter(FakeSpooler& spooler, std::string name) : spooler_(spooler), name_(std::move(name)) {}
  ~FakeSpoolerPrinter() override { spooler_.calls.push_back("close"); }

  std::expected<void, std::string> start_doc(std::string_view document_name) override {
    spooler_.calls.push_back("start_doc " + std::string(document_name));
    if (spooler_.start_doc_error) return std::unexpected(*spooler_.start_doc_error);
    job_.clear();
    return {};
  }

  std::expected<void, std::string> start_page() override {
    spooler_.calls.push_back("start_page");
    if (spooler_.start_page_error) return std::unexpected(*spooler_.start_page_error);
    return {};
  }

  std::expected<std::size_t, std::string> write(std::span<const std::uint8_t> bytes) override {
    spooler_.calls.push_back("write " + std::to_string(bytes.size()));
    // With no scripted answer a write accepts all its bytes. A numeric answer caps the count, so
    // an answer of 3 to an 8-byte write accepts 3 and keeps only those 3 bytes in the job.
    std::size_t accepted = bytes.size();
    if (!spooler_.write_answers.empty()) {
      auto answer = spooler_.write_answers.front();
      spooler_.write_answers.pop_front();
      // An error answer is used up like any other answer and adds nothing to the job.
      if (auto* error = std::get_if<std::string>(&answer)) return std::unexpected(*error);
      accepted = std::min(accepted, std::get<std::size_t>(answer));
    }
    job_.insert(job_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(accepted));
    return accepted;
  }

  void end_page() override { spooler_.calls.push_back("end_page"); }

  std::expected<void, std::string> end_doc() override {
    spooler_.calls.push_back("end_doc");
    if (spooler_.end_doc_error) return std::unexpected(*spooler_.end_doc_error);
    spooler_.jobs.push_back(job_);
    return {};
  }

  void abort_doc() override { spooler_.calls.push_back("abort_doc"); }

  std::expected<std::uint32_t, std::string> status_word() override {
    spooler_.calls.push_back("status");
    if (spooler_.status_error) return std::unexpected(*spooler_.status_error);
    auto found = spooler_.status.find(name_);
    return found == spooler_.status.end() ? 0 : found->second;
  }

 private:
  FakeSpooler& spooler_;
  std::string name_;
  std::vector<std::uint8_t> job_;
};

}  // namespace

std::expected<std::vector<std::string>, std::string> FakeSpooler::list_printers() {
  if (list_error) return std::unexpected(*list_error);
  return printers;
}

std::expected<std::unique_ptr<winspool::SpoolerPrinter>, std::string> FakeSpooler::open(
    const std::string& name) {
  calls.push_back("open " + name);
  if (open_error) return std::unexpected(*open_error);
  // Names must match exactly. An unlisted name fails after the open is journaled but before any
  // printer exists, so no close is recorded for it.
  if (std::find(printers.begin(), printers.end(), name) == printers.end()) {
    return std::unexpected(std::string("The printer or class does not exist."));
  }
  return std::make_unique<FakeSpoolerPrinter>(*this, name);
}

}  // namespace mesalo::testing
