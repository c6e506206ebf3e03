#pragma once
// The emulated machine's USB side: an umockdev testbed with buses, their
// root hubs, and the devices plugged into them (sysfs entries with the
// attributes libusb reads, device nodes under dev/bus/usb, hot-plug events).
//
// The process that creates it must run under umockdev's preload library
// (see umockdev_preload.h): only then do its hot-plug events reach libusb.
// Programs started from it find the testbed through UMOCKDEV_DIR.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "simulator/usb/usb_descriptors.h"

struct _UMockdevTestbed;
struct _UMockdevIoctlBase;

namespace tavik::simulator::usb {

struct PluggedDevice {
  std::uint8_t bus = 0;
  std::uint8_t port = 0;
  std::uint8_t address = 0;
  std::string syspath;   // /sys/devices/usbB/B-P
  std::string devnode;   // /dev/bus/usb/BBB/DDD, as programs name it
  std::string node_file; // the same node inside the testbed's folder
};

class UsbTestbed {
 public:
  static std::expected<std::unique_ptr<UsbTestbed>, std::string> create();
  ~UsbTestbed();
  UsbTestbed(const UsbTestbed&) = delete;
  UsbTestbed& operator=(const UsbTestbed&) = delete;

  // The testbed's root: what a program needs in UMOCKDEV_DIR.
  const std::string& root_dir() const { return root_; }

  // The next free address on the bus, and where its node will be; the node
  // is created as a FIFO (see usbfs_device.h).
  PluggedDevice prepare(std::uint8_t bus, std::uint8_t port);
  // Attaches the handler to the node and adds the device: an "add" event.
  std::expected<void, std::string> plug(const PluggedDevice& device, const UsbIdentity& identity,
                                        _UMockdevIoctlBase* handler);
  // A "remove" event, then the device's sysfs entry and node go.
  void unplug(const PluggedDevice& device);
  // Ends the handler's part once the device and its clients are gone.
  void detach(const PluggedDevice& device);
  // While refused, opening the node fails with permission denied, even for
  // root: it then leads to a kernel attribute that nobody may open for writing.
  void refuse_open(const PluggedDevice& device, bool refused);

 private:
  explicit UsbTestbed(_UMockdevTestbed* testbed);
  void add_root_hub(std::uint8_t bus);

  std::mutex lock_;
  _UMockdevTestbed* testbed_;
  std::string root_;
  std::map<std::uint8_t, unsigned> next_address_;
};

}  // namespace tavik::simulator::usb
