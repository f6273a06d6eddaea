/*
 * Lists spooler printers as device entries and drops empty names and virtual printers. A printer
 * counts as virtual when its name, lowercased, contains one of a fixed set of markers.
 */
#include "printers/winspool_listing.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include "printers/printer_target.hpp"

namespace mesalo::printers {
namespace {

std::string to_lower(std::string_view text) {
  // Lowercasing goes through ICU with the root locale, so non-ASCII letters fold the same way
  // whatever the user's locale is.
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string lowered;
  unicode.toUTF8String(lowered);
  return lowered;
}

}  // namespace

bool is_virtual_printer(std::string_view name) {
  std::string lowered = to_lower(name);
  for (std::string_view marker : {"print to pdf", "imprimir para pdf", "onenote", "xps document writer",
                                  "gravador de documentos xps", "fax"}) {
    // A plain substring test: "Microsoft Print to PDF" lowercases to "microsoft print to pdf" and
    // matches. Any name that contains "fax" anywhere also matches.
    if (lowered.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::expected<std::vector<DeviceEntry>, std::string> enum_winspool_printers(winspool::Spooler& spooler) {
  auto names = spooler.list_printers();
  if (!names) return std::unexpected(fmt::format("EnumPrinters falhou: {}", names.error()));
  std::vector<DeviceEntry> entries;
  for (const std::string& name : *names) {
    if (name.empty() || is_virtual_printer(name)) continue;
    entries.push_back({winspool_address(name), name});
  }
  return entries;
}

DeviceListing list_windows_entries(winspool::Spooler& spooler) {
  auto entries = enum_winspool_printers(spooler);
  // On success the listing's error field is empty. A failure passes through
  // `device_listing_error`.
  if (!entries) return device_listing_error(entries.error());
  return DeviceListing{std::move(*entries), std::nullopt};
}

}  // namespace mesalo::printers
