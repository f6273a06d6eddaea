#pragma once
// The device listings as jobs of the run time's blocking pool, awaited by the window's
// commands and the dashboard's search steps. A job that dies becomes a listing error.
//
// Commands (each answers to_json of its DeviceListing): list_windows_printers awaits
// list_windows_devices, list_serial_ports awaits list_serial_devices, list_usb_printers awaits
// list_usb_devices; scan_network_printers belongs to the network scan.
#include "printers/device_listing.hpp"
#include "printers/serial_ports.hpp"
#include "printers/usb_api.hpp"
#include "support/runtime.hpp"
#include "winspool/spooler.hpp"

namespace mesalo::printers {

// "falha ao listar portas seriais: {}" when the job fails.
DeviceListing list_serial_devices(Runtime& runtime, SerialPortLister& ports);
// "falha ao listar impressoras do Windows: {}" when the job fails.
DeviceListing list_windows_devices(Runtime& runtime, winspool::Spooler& spooler);
// "falha ao listar dispositivos USB: {}" when the job fails.
DeviceListing list_usb_devices(Runtime& runtime, UsbApi& usb);

}  // namespace mesalo::printers
