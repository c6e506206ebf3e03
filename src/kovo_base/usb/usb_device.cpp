/*
 * Owns one opened libusb device handle together with its device reference, and closes it exactly
 * once. Closing happens on destruction, on move-assignment, or never when the handle was moved
 * away. A move hands over the handle and the claim flag and leaves the source with a null handle,
 * so the source's close returns at once.
 */
#include "kovo_base/usb/usb_device.h"

#include <utility>

#include <libusb.h>

namespace tavik::kovo_base::usb {

std::expected<OpenDevice, UsbErrorKind> OpenDevice::open(DeviceRef device) {
  libusb_device_handle* handle = nullptr;
  if (int rc = libusb_open(device.raw(), &handle); rc != 0) return std::unexpected(usb_error_from_code(rc));
  return OpenDevice(std::move(device), handle);
}

OpenDevice::OpenDevice(OpenDevice&& other) noexcept
    : device_(std::move(other.device_)),
      handle_(std::exchange(other.handle_, nullptr)),
      claimed_(std::exchange(other.claimed_, false)) {}

OpenDevice& OpenDevice::operator=(OpenDevice&& other) noexcept {
  if (this != &other) {
    // Closes the handle this object holds before taking over the other's, so it is not leaked.
    close();
    device_ = std::move(other.device_);
    handle_ = std::exchange(other.handle_, nullptr);
    claimed_ = std::exchange(other.claimed_, false);
  }
  return *this;
}

OpenDevice::~OpenDevice() { close(); }

void OpenDevice::close() noexcept {
  if (handle_ == nullptr) return;
  // Releases the interface only after a successful claim; exchange clears the flag as well.
  if (std::exchange(claimed_, false)) libusb_release_interface(handle_, fiscal_interface);
  libusb_close(std::exchange(handle_, nullptr));
}

bool OpenDevice::enable_auto_detach() { return libusb_set_auto_detach_kernel_driver(handle_, 1) == 0; }

bool OpenDevice::claim_fiscal_interface() {
  // A failed claim leaves claimed_ false, so close will not release an interface it never held.
  claimed_ = libusb_claim_interface(handle_, fiscal_interface) == 0;
  return claimed_;
}

std::uint8_t OpenDevice::bus() const { return libusb_get_bus_number(device_.raw()); }
std::uint8_t OpenDevice::port() const { return libusb_get_port_number(device_.raw()); }

std::optional<std::size_t> OpenDevice::max_packet_size(std::uint8_t endpoint) const {
  const int size = libusb_get_max_packet_size(device_.raw(), endpoint);
  // A negative libusb error code, or zero, gives no size.
  if (size <= 0) return std::nullopt;
  return static_cast<std::size_t>(size);
}

}  // namespace tavik::kovo_base::usb
