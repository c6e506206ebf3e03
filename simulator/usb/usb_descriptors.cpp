/*
 * Builds the byte images the emulated bus exposes: identities for the supported models and for a
 * foreign device, then sysfs descriptor blobs and string descriptor replies derived from an
 * identity. The device descriptor sets string indices 1, 2 and 3 only when the matching optional
 * text is present, which is the same mapping string_descriptor answers by.
 */
#include "simulator/usb/usb_descriptors.h"

namespace tavik::simulator::usb {
namespace {

// Low byte first: 0x0200 becomes 0x00, 0x02.
void put16(Bytes& out, std::uint16_t value) {
  out.push_back(std::uint8_t(value & 0xFF));
  out.push_back(std::uint8_t(value >> 8));
}

Bytes device_descriptor(std::uint16_t vendor, std::uint16_t product, std::uint8_t device_class, std::uint8_t ep0_size,
                        std::uint8_t i_manufacturer, std::uint8_t i_product, std::uint8_t i_serial) {
  // The leading 18 is the descriptor's own length: these 2 bytes, then 2, 4, 2, 2, 2 and 4 below.
  Bytes d{18, 1};
  put16(d, 0x0200);  // USB 2.0
  d.insert(d.end(), {device_class, 0, 0, ep0_size});
  put16(d, vendor);
  put16(d, product);
  put16(d, 0x0100);  // device release 1.00
  d.insert(d.end(), {i_manufacturer, i_product, i_serial, 1});
  return d;
}

void endpoint(Bytes& out, std::uint8_t address, std::uint8_t type, std::uint16_t max_packet, std::uint8_t interval) {
  out.insert(out.end(), {7, 5, address, type});
  put16(out, max_packet);
  out.push_back(interval);
}

}  // namespace

// The serial is stored before the model check. packet_size keeps its default of 64 here and is set
// by the caller. Any other name gives nothing.
std::optional<UsbIdentity> fiscal_module_identity(std::string_view model, const std::string& serial) {
  UsbIdentity identity;
  identity.serial = serial;
  if (model == "VortaMfe") {
    identity.vendor_id = 0x2FE7;
    identity.product_id = 0x0001;
    identity.out_endpoint = 0x02;
    identity.manufacturer = "Vorta";
    identity.product = "Vorta MFE";
    return identity;
  }
  if (model == "Ombrix") {
    identity.vendor_id = 0x0525;
    identity.product_id = 0xA4A6;
    identity.out_endpoint = 0x01;
    identity.manufacturer = "Ombrix";
    identity.product = "Ombrix SAT";
    return identity;
  }
  return std::nullopt;
}

// It has no serial, so index 3 in its device descriptor is 0.
UsbIdentity foreign_device_identity() {
  UsbIdentity identity;
  identity.vendor_id = 0x046D;
  identity.product_id = 0xC31C;
  identity.out_endpoint = 0x02;
  identity.manufacturer = "Logitech";
  identity.product = "USB Keyboard";
  return identity;
}

Bytes device_descriptors(const UsbIdentity& identity) {
  Bytes out = device_descriptor(identity.vendor_id, identity.product_id, 0, 64, identity.manufacturer ? 1 : 0,
                                identity.product ? 2 : 0, identity.serial ? 3 : 0);
  // Length of the whole configuration: its own 9 bytes, two 9-byte interface descriptors and two
  // 7-byte endpoint descriptors, 41 in all.
  constexpr std::uint16_t total = 9 + 9 + 9 + 7 + 7;
  out.insert(out.end(), {9, 2});
  put16(out, total);
  out.insert(out.end(), {2, 1, 0, 0x80, 50});      // two interfaces, configuration 1, bus powered, 100 mA
  out.insert(out.end(), {9, 4, 0, 0, 0, 0xFF, 0, 0, 0});  // interface 0: vendor-specific, no endpoints
  out.insert(out.end(), {9, 4, fiscal_interface, 0, 2, 0xFF, 0, 0, 0});
  // Both bulk endpoints use the identity's packet size, so a size of 512 here matches speed_of
  // reporting "480".
  endpoint(out, in_endpoint, 2, std::uint16_t(identity.packet_size), 0);
  endpoint(out, identity.out_endpoint, 2, std::uint16_t(identity.packet_size), 0);
  return out;
}

Bytes root_hub_descriptors() {
  Bytes out = device_descriptor(0x1D6B, 0x0002, 9, 64, 3, 2, 1);
  out.insert(out.end(), {9, 2, 25, 0, 1, 1, 0, 0xE0, 0});
  out.insert(out.end(), {9, 4, 0, 0, 1, 9, 0, 0, 0});
  endpoint(out, 0x81, 3, 4, 12);
  return out;
}

std::optional<Bytes> string_descriptor(const UsbIdentity& identity, std::uint8_t index) {
  if (index == 0) return Bytes{4, 3, 0x09, 0x04};
  const std::optional<std::string>* text = index == 1   ? &identity.manufacturer
                                           : index == 2 ? &identity.product
                                           : index == 3 ? &identity.serial
                                                        : nullptr;
  if (text == nullptr || !text->has_value()) return std::nullopt;
  // The module's texts are ASCII; one UTF-16LE unit each, at most 126 of them.
  Bytes out{0, 3};
  for (const char c : (*text)->substr(0, 126)) {
    out.push_back(std::uint8_t(c));
    out.push_back(0);
  }
  // The first byte is the total length: "AB" gives 2 + 2 × 2 = 6. The 126-character cap keeps it
  // at most 254, within one byte.
  out[0] = std::uint8_t(out.size());
  return out;
}

std::string_view speed_of(const UsbIdentity& identity) { return identity.packet_size >= 512 ? "480" : "12"; }

}  // namespace tavik::simulator::usb
