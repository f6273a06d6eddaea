/*
 * Checks the listing jobs. list_serial_devices, list_windows_devices and list_usb_devices each run
 * a device layer's enumeration on the Runtime and turn it into a DeviceListing of target and label
 * pairs. The Crashing classes throw from their enumeration. Each job must still return a listing,
 * with no devices and an error text naming the layer.
 */
#include "printers/listing_jobs.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/fake_spooler.hpp"
#include "support/fake_usb.hpp"
#include "support/pty_serial_port.hpp"

namespace mesalo::printers {
namespace {

// Layers whose enumeration dies instead of answering.
class CrashingSerialPorts : public SerialPortLister {
 public:
  // Throws instead of returning an error value, so the job meets an exception rather than a failed
  // std::expected.
  std::expected<std::vector<SerialPortInfo>, std::string> list_ports() override {
    throw std::runtime_error("crash");
  }
};

class CrashingUsb : public testing::FakeUsb {
 public:
  std::expected<std::vector<UsbDeviceInfo>, std::string> list_devices() override {
    throw std::runtime_error("x");
  }
};

class CrashingSpooler : public testing::FakeSpooler {
 public:
  std::expected<std::vector<std::string>, std::string> list_printers() override {
    throw std::runtime_error("x");
  }
};

TEST(ListingJobs, AnswerTheListingBuiltOnTheBlockingPool) {
  Runtime runtime(2, 2);
  testing::ScriptedSerialPorts ports;
  ports.ports = {{"/dev/ttyUSB0", SerialPortKind::Usb, "Impressora"}};
  // A serial target is "serial:" plus the port path, and its label adds the port's description in
  // parentheses.
  EXPECT_EQ(list_serial_devices(runtime, ports),
            (DeviceListing{{{"serial:/dev/ttyUSB0", "/dev/ttyUSB0 (Impressora)"}}, std::nullopt}));

  testing::FakeSpooler spooler;
  spooler.printers = {"Cozinha"};
  EXPECT_EQ(list_windows_devices(runtime, spooler),
            (DeviceListing{{{"winspool:Cozinha", "Cozinha"}}, std::nullopt}));

  testing::FakeUsb usb;
  usb.devices = {testing::printer_device(0x0fe6, 0x811e)};
  // USB targets and fallback labels show the vendor and product ids as four lowercase hex digits
  // each.
  EXPECT_EQ(list_usb_devices(runtime, usb),
            (DeviceListing{{{"usb:0fe6:811e", "Dispositivo USB 0fe6:811e"}}, std::nullopt}));
}

TEST(ListingJobs, AJobThatDiesBecomesTheListingsError) {
  Runtime runtime(2, 2);
  CrashingSerialPorts ports;
  // A thrown enumeration becomes "tarefa interrompida" after the layer's prefix, with an empty
  // device array in the JSON.
  EXPECT_EQ(json::dump(to_json(list_serial_devices(runtime, ports))),
            R"j({"dispositivos":[],"erro":"falha ao listar portas seriais: tarefa interrompida"})j");
  CrashingSpooler spooler;
  EXPECT_EQ(list_windows_devices(runtime, spooler).erro,
            "falha ao listar impressoras do Windows: tarefa interrompida");
  CrashingUsb usb;
  EXPECT_EQ(list_usb_devices(runtime, usb).erro, "falha ao listar dispositivos USB: tarefa interrompida");
}

}  // namespace
}  // namespace mesalo::printers
