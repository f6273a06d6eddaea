// The libusb-1.0 side of UsbApi.
#include <libusb-1.0/libusb.h>

#include <mutex>

#include "printers/usb_api.hpp"
#include "printers/usb_sysfs.hpp"

namespace mesalo::printers {
namespace {

// libusb_strerror returns a static text; it is copied into the string.
std::string usb_error_text(int code) {
  return libusb_strerror(code);
}

std::optional<std::string> string_descriptor(libusb_device_handle* handle, std::uint8_t index) {
  // Index 0 means the device declares no such string; a missing handle, or a failed or empty read,
  // also yields nothing.
  if (handle == nullptr || index == 0) return std::nullopt;
  unsigned char text[256];
  int n = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
  if (n <= 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
}

UsbTransferType transfer_type(std::uint8_t attributes) {
  // Masks the transfer-type bits of bmAttributes; the mask leaves four values, so default covers
  // only interrupt.
  switch (attributes & LIBUSB_TRANSFER_TYPE_MASK) {
    case LIBUSB_TRANSFER_TYPE_CONTROL:
      return UsbTransferType::Control;
    case LIBUSB_TRANSFER_TYPE_ISOCHRONOUS:
      return UsbTransferType::Isochronous;
    case LIBUSB_TRANSFER_TYPE_BULK:
      return UsbTransferType::Bulk;
    default:
      return UsbTransferType::Interrupt;
  }
}

std::vector<UsbInterface> interfaces_of(libusb_device* device) {
  std::vector<UsbInterface> interfaces;
  libusb_config_descriptor* config = nullptr;
  // Falls back to the first configuration when the active one cannot be read; if both fail the
  // device is listed with no interfaces.
  if (libusb_get_active_config_descriptor(device, &config) != 0 &&
      libusb_get_config_descriptor(device, 0, &config) != 0) {
    return interfaces;
  }
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& interface = config->interface[i];
    // Only the first alternate setting of each interface is read, and an interface with none is
    // skipped.
    if (interface.num_altsetting < 1) continue;
    const libusb_interface_descriptor& setting = interface.altsetting[0];
    UsbInterface entry{setting.bInterfaceNumber, setting.bInterfaceClass, {}};
    for (int e = 0; e < setting.bNumEndpoints; ++e) {
      const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
      entry.endpoints.push_back({endpoint.bEndpointAddress, transfer_type(endpoint.bmAttributes)});
    }
    interfaces.push_back(std::move(entry));
  }
  libusb_free_config_descriptor(config);
  return interfaces;
}

class LibusbHandle final : public UsbDeviceHandle {
 public:
  // Owns the opened handle from here on: the destructor releases a claimed interface first, then
  // closes the handle.
  explicit LibusbHandle(libusb_device_handle* handle) : handle_(handle) {}
  ~LibusbHandle() override {
    if (claimed_) libusb_release_interface(handle_, *claimed_);
    libusb_close(handle_);
  }

  std::expected<void, std::string> claim_interface(std::uint8_t number) override {
    // A kernel printer driver may hold the interface; libusb gives it back on release.
    libusb_set_auto_detach_kernel_driver(handle_, 1);
    int rc = libusb_claim_interface(handle_, number);
    if (rc != 0) return std::unexpected(usb_error_text(rc));
    // Remembered so the destructor releases the interface that was claimed; a later successful
    // claim replaces the number.
    claimed_ = number;
    return {};
  }

  std::expected<std::size_t, std::string> bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> bytes,
                                                   std::chrono::milliseconds limit) override {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // Sends at most 1 MiB per transfer: 2.5 MiB goes as 1, 1 and 0.5 MiB, and each transfer gets
      // the full limit as its own timeout.
      int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 20));
      int transferred = 0;
      int rc = libusb_bulk_transfer(handle_, endpoint, const_cast<unsigned char*>(bytes.data() + sent), chunk,
                                    &transferred, static_cast<unsigned>(limit.count()));
      if (rc != 0) return std::unexpected(usb_error_text(rc));
      // A transfer that reports no error but moves no bytes would make no progress, so it ends the
      // loop as an I/O error.
      if (transferred <= 0) return std::unexpected(usb_error_text(LIBUSB_ERROR_IO));
      sent += static_cast<std::size_t>(transferred);
    }
    return sent;
  }

 private:
  libusb_device_handle* handle_;
  std::optional<int> claimed_;
};

class Libusb final : public UsbApi {
 public:
  ~Libusb() override {
    // The context exists only after a successful init, so a prober that never listed or opened has
    // nothing to exit.
    if (context_ != nullptr) libusb_exit(context_);
  }

  std::expected<std::vector<UsbDeviceInfo>, std::string> list_devices() override {
    // The libusb context is created on first use, so an initialization failure surfaces here and
    // is retried on the next call.
    if (auto ready = init(); !ready) return std::unexpected(ready.error());
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(context_, &list);
    // A negative count is a libusb error code, turned into its text.
    if (count < 0) return std::unexpected(usb_error_text(static_cast<int>(count)));
    std::vector<UsbDeviceInfo> devices;
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device* device = list[i];
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(device, &descriptor) != 0) continue;
      UsbDeviceInfo info;
      info.bus = libusb_get_bus_number(device);
      info.address = libusb_get_device_address(device);
      info.vendor_id = descriptor.idVendor;
      info.product_id = descriptor.idProduct;
      info.class_code = descriptor.bDeviceClass;
      info.interfaces = interfaces_of(device);
      // The kernel's copy of the texts needs no permission on the device; only without it is
      // the device opened to ask it.
      std::uint8_t ports[8] = {};
      // Up to eight port numbers from the root hub down to the device; a negative depth, from an
      // error or a deeper path, skips the sysfs lookup.
      int depth = libusb_get_port_numbers(device, ports, sizeof ports);
      auto texts =
          depth < 0 ? std::nullopt
                    : read_usb_sysfs_texts(
                          kUsbSysfsRoot /
                          usb_sysfs_name(info.bus, std::span(ports).first(static_cast<std::size_t>(depth))));
      // Without the sysfs texts the device itself is opened to ask; if opening fails both texts
      // stay unset and the device is still listed.
      if (texts) {
        info.manufacturer = std::move(texts->manufacturer);
        info.product = std::move(texts->product);
      } else if (libusb_device_handle* handle = nullptr; libusb_open(device, &handle) == 0) {
        info.manufacturer = string_descriptor(handle, descriptor.iManufacturer);
        info.product = string_descriptor(handle, descriptor.iProduct);
        libusb_close(handle);
      }
      devices.push_back(std::move(info));
    }
    // The 1 drops the list's reference to every device; only the data copied out is kept.
    libusb_free_device_list(list, 1);
    return devices;
  }

  // The device is found again by bus and address because no libusb_device is kept between calls;
  // one that has left that bus and address is reported as not found.
  std::expected<std::unique_ptr<UsbDeviceHandle>, std::string> open(const UsbDeviceInfo& wanted) override {
    if (auto ready = init(); !ready) return std::unexpected(ready.error());
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(context_, &list);
    if (count < 0) return std::unexpected(usb_error_text(static_cast<int>(count)));
    // Starts as LIBUSB_ERROR_NO_DEVICE's text, which stays when no listed device matches.
    std::expected<std::unique_ptr<UsbDeviceHandle>, std::string> result =
        std::unexpected(usb_error_text(LIBUSB_ERROR_NO_DEVICE));
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device* device = list[i];
      if (libusb_get_bus_number(device) != wanted.bus ||
          libusb_get_device_address(device) != wanted.address) {
        continue;
      }
      libusb_device_handle* handle = nullptr;
      int rc = libusb_open(device, &handle);
      if (rc != 0) {
        result = std::unexpected(usb_error_text(rc));
      } else {
        // The opened handle keeps its device usable after the list is freed below.
        result = std::make_unique<LibusbHandle>(handle);
      }
      break;
    }
    libusb_free_device_list(list, 1);
    return result;
  }

 private:
  // mutex_ makes concurrent first calls create a single context, which every later call reuses.
  std::expected<void, std::string> init() {
    std::lock_guard lock(mutex_);
    if (context_ != nullptr) return {};
    int rc = libusb_init(&context_);
    if (rc != 0) {
      // Cleared after a failed init so the next call tries again.
      context_ = nullptr;
      return std::unexpected(usb_error_text(rc));
    }
    return {};
  }

  std::mutex mutex_;
  libusb_context* context_ = nullptr;
};

}  // namespace

UsbApi& system_usb() {
  // One process-wide libusb context, shared by every caller of system_usb.
  static Libusb usb;
  return usb;
}

}  // namespace mesalo::printers
