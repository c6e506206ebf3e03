#pragma once
// What another program on the machine sees through the system's libusb:
// the device list in libusb's order, and a program holding a device.
#include <libusb.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace tavik::e2e_usb {

// (bus, port) of every device libusb lists, in its order.
inline std::vector<std::pair<int, int>> libusb_device_order() {
  std::vector<std::pair<int, int>> order;
  libusb_context* context = nullptr;
  if (libusb_init(&context) != 0) return order;
  libusb_device** list = nullptr;
  const auto count = libusb_get_device_list(context, &list);
  for (ssize_t i = 0; i < count; ++i) order.emplace_back(libusb_get_bus_number(list[i]), libusb_get_port_number(list[i]));
  if (count >= 0) libusb_free_device_list(list, 1);
  libusb_exit(context);
  return order;
}

// Another program holding a device: its own libusb context, the device
// opened and interface 1 claimed, until destroyed.
class HeldByAnotherProgram {
 public:
  HeldByAnotherProgram(std::uint8_t bus, std::uint8_t port) {
    if (libusb_init(&context_) != 0) return;
    libusb_device** list = nullptr;
    const auto count = libusb_get_device_list(context_, &list);
    for (ssize_t i = 0; i < count; ++i) {
      if (libusb_get_bus_number(list[i]) == bus && libusb_get_port_number(list[i]) == port &&
          libusb_open(list[i], &handle_) == 0) {
        claimed_ = libusb_claim_interface(handle_, 1) == 0;
        break;
      }
    }
    if (count >= 0) libusb_free_device_list(list, 1);
  }
  ~HeldByAnotherProgram() {
    if (claimed_) libusb_release_interface(handle_, 1);
    if (handle_ != nullptr) libusb_close(handle_);
    if (context_ != nullptr) libusb_exit(context_);
  }
  HeldByAnotherProgram(const HeldByAnotherProgram&) = delete;
  HeldByAnotherProgram& operator=(const HeldByAnotherProgram&) = delete;
  bool holds() const { return claimed_; }

 private:
  libusb_context* context_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
  bool claimed_ = false;
};

}  // namespace tavik::e2e_usb
