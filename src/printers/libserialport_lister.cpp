// The libserialport side of SerialPortLister.
#include <libserialport.h>

#include "printers/serial_ports.hpp"

namespace mesalo::printers {
namespace {

// Copies libserialport's last error text into a string before freeing the library's buffer; a null
// message becomes "unknown error".
std::string last_serial_error() {
  char* message = sp_last_error_message();
  std::string text = message != nullptr ? message : "unknown error";
  sp_free_error_message(message);
  return text;
}

class Libserialport final : public SerialPortLister {
 public:
  std::expected<std::vector<SerialPortInfo>, std::string> list_ports() override {
    sp_port** ports = nullptr;
    sp_return rc = sp_list_ports(&ports);
    if (rc != SP_OK) {
      // Only SP_ERR_FAIL carries an operating-system message; every other failure code gets the
      // fixed text.
      std::string text = rc == SP_ERR_FAIL ? last_serial_error() : "serial port enumeration failed";
      return std::unexpected(text);
    }
    std::vector<SerialPortInfo> found;
    // The port array ends with a null pointer, which is where the walk stops.
    for (sp_port** port = ports; *port != nullptr; ++port) {
      SerialPortInfo info;
      info.name = sp_get_port_name(*port);
      switch (sp_get_port_transport(*port)) {
        case SP_TRANSPORT_USB: {
          info.kind = SerialPortKind::Usb;
          // Only USB ports ask for a product name, and it stays unset when the library returns
          // none.
          if (const char* product = sp_get_port_usb_product(*port)) info.product = product;
          break;
        }
        case SP_TRANSPORT_BLUETOOTH:
          info.kind = SerialPortKind::Bluetooth;
          break;
        case SP_TRANSPORT_NATIVE:
          // Native ports are reported with the Pci kind.
          info.kind = SerialPortKind::Pci;
          break;
        default:
          info.kind = SerialPortKind::Unknown;
          break;
      }
      found.push_back(std::move(info));
    }
    // Freeing the list frees the port structures too, so the names were copied into std::string
    // above.
    sp_free_port_list(ports);
    return found;
  }
};

}  // namespace

SerialPortLister& system_serial_ports() {
  static Libserialport lister;
  return lister;
}

}  // namespace mesalo::printers
