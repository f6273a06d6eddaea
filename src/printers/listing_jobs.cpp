/*
 * Runs each local device listing as a job on the runtime's blocking pool and waits for it. A job
 * that dies becomes an error listing. The three public functions differ only in the lister their
 * lambda captures and in the failure text they pass to the shared helper.
 */
#include "printers/listing_jobs.hpp"

#include <fmt/format.h>

#include "printers/local_listings.hpp"
#include "printers/winspool_listing.hpp"

namespace mesalo::printers {
namespace {

// The failure text is a format string with one placeholder, which receives the job's error.
// fmt::runtime is required because the text is a runtime pointer, not a compile-time literal. A
// listing whose own lister failed already carries its error and is returned unchanged.
template <class Builder>
DeviceListing run_listing(Runtime& runtime, const char* failure_text, Builder build) {
  auto listing = runtime.spawn_blocking(std::move(build)).join();
  if (!listing) return device_listing_error(fmt::format(fmt::runtime(failure_text), listing.error()));
  return std::move(*listing);
}

}  // namespace

DeviceListing list_serial_devices(Runtime& runtime, SerialPortLister& ports) {
  return run_listing(runtime, "falha ao listar portas seriais: {}",
                     [&ports] { return list_serial_entries(ports); });
}

DeviceListing list_windows_devices(Runtime& runtime, winspool::Spooler& spooler) {
  return run_listing(runtime, "falha ao listar impressoras do Windows: {}",
                     [&spooler] { return list_windows_entries(spooler); });
}

DeviceListing list_usb_devices(Runtime& runtime, UsbApi& usb) {
  return run_listing(runtime, "falha ao listar dispositivos USB: {}",
                     [&usb] { return list_usb_entries(usb); });
}

}  // namespace mesalo::printers
