#pragma once
// How an emulated fiscal module presents itself on the bus: its ids,
// endpoints and strings, and the descriptor bytes the kernel would expose.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::simulator::usb {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t fiscal_interface = 1;
inline constexpr std::uint8_t in_endpoint = 0x81;

struct UsbIdentity {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::uint8_t out_endpoint = 0x02;
  // Bulk packet size: 64 at full speed, 512 at high speed.
  std::size_t packet_size = 64;
  // String descriptors 1, 2 and 3; absent: the descriptor's index is 0.
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
  std::optional<std::string> serial;
};

// The identity of a supported model ("VortaMfe" or "Ombrix") with this
// serial number; nothing for another model name.
std::optional<UsbIdentity> fiscal_module_identity(std::string_view model, const std::string& serial);

// A device that is no fiscal module (a keyboard), which the library must pass over.
UsbIdentity foreign_device_identity();

// sysfs "descriptors": the device descriptor followed by the configuration
// descriptor (interface 0 without endpoints, interface 1 with the bulk pair).
Bytes device_descriptors(const UsbIdentity& identity);
// sysfs "descriptors" of a root hub.
Bytes root_hub_descriptors();
// The reply to GET_DESCRIPTOR(STRING, index): index 0 is the language list
// (US English); none when the device has no such string.
std::optional<Bytes> string_descriptor(const UsbIdentity& identity, std::uint8_t index);
// The sysfs "speed" value for the packet size (12 or 480 Mbit/s).
std::string_view speed_of(const UsbIdentity& identity);

}  // namespace tavik::simulator::usb
