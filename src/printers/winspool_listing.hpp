#pragma once
// The printers installed in the spooler, as device entries.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "printers/device_listing.hpp"
#include "winspool/spooler.hpp"

namespace mesalo::printers {

// True for printers that print to files or other programs rather than paper (PDF, OneNote,
// XPS, fax), by name.
bool is_virtual_printer(std::string_view name);

// Entries "winspool:{name}" labelled with the name, virtual printers and empty names left out;
// "EnumPrinters falhou: {}" when the spooler cannot be asked.
std::expected<std::vector<DeviceEntry>, std::string> enum_winspool_printers(winspool::Spooler& spooler);

// The listing answered to the window: an error text becomes the listing's `erro`.
DeviceListing list_windows_entries(winspool::Spooler& spooler);

}  // namespace mesalo::printers
