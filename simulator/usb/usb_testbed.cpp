/*
 * Emulates a machine's USB buses on an umockdev testbed. create checks for the preload library,
 * and the constructor caches the testbed's root folder. prepare picks the next address on a bus,
 * adding that bus's root hub the first time, and makes the device node as a FIFO. plug attaches
 * the ioctl handler and then adds the sysfs record. unplug sends "remove" and deletes the entry
 * and node. Every public call that touches the testbed or the address map holds lock_, and a
 * device is meant to go through prepare, plug, unplug, then detach.
 */
#include "simulator/usb/usb_testbed.h"

#include <sys/stat.h>
#include <unistd.h>

#include <umockdev.h>

#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "simulator/usb/umockdev_preload.h"

namespace tavik::simulator::usb {
namespace {

namespace fs = std::filesystem;

// A kernel attribute that opening for writing refuses with EACCES whatever
// the caller's privileges (sysfs checks the attribute has a writer).
constexpr const char* unwritable_attribute = "/sys/kernel/uevent_seqnum";
// Addresses 1 (the root hub) to 127 on each bus, as the kernel hands them out.
constexpr unsigned first_device_address = 2;
constexpr unsigned last_device_address = 127;

// Two lowercase hex digits per byte, so {0x12, 0x01} gives "1201"; no bytes give an empty string.
std::string hex_of(const Bytes& bytes) {
  std::string out;
  for (const auto byte : bytes) out += fmt::format("{:02x}", byte);
  return out;
}

// Bus and address are zero-padded to three digits in BUSNUM, DEVNUM and DEVNAME but written plain
// in the busnum and devnum attributes. For bus 1 and address 5 that gives "/dev/bus/usb/001/005"
// and "busnum=1". The escaped \n makes each attribute file end with a newline.
std::string device_record(const std::string& devpath, std::uint8_t bus, std::uint8_t address,
                          std::string_view speed, const Bytes& descriptors) {
  // The udev database entry and the sysfs attributes libusb reads.
  return fmt::format(
      "P: {}\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: BUSNUM={:03}\nE: DEVNUM={:03}\n"
      "E: DEVNAME=/dev/bus/usb/{:03}/{:03}\nA: busnum={}\\n\nA: devnum={}\\n\nA: speed={}\\n\n"
      "A: bConfigurationValue=1\\n\nA: bNumConfigurations=1\\n\nH: descriptors={}\n",
      devpath, bus, address, bus, address, bus, address, speed, hex_of(descriptors));
}

}  // namespace

// Fails with a message instead of building a testbed whose hot-plug events would not arrive; new
// is used because the constructor is private.
std::expected<std::unique_ptr<UsbTestbed>, std::string> UsbTestbed::create() {
  if (!under_umockdev_preload()) {
    return std::unexpected(fmt::format("the USB emulation needs umockdev's preload library ({}) in LD_PRELOAD",
                                       umockdev_preload_library));
  }
  UMockdevTestbed* testbed = umockdev_testbed_new();
  if (testbed == nullptr) return std::unexpected("umockdev could not create a testbed");
  return std::unique_ptr<UsbTestbed>(new UsbTestbed(testbed));
}

UsbTestbed::UsbTestbed(UMockdevTestbed* testbed) : testbed_(testbed) {
  // The GLib string is copied into root_ and freed at once.
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  root_ = root;
  g_free(root);
}

UsbTestbed::~UsbTestbed() { g_object_unref(testbed_); }

// Called only from prepare with lock_ held; the hub always takes address 1, and an empty regular
// file stands in for its node so dev/bus/usb/BBB exists.
void UsbTestbed::add_root_hub(std::uint8_t bus) {
  const std::string devpath = fmt::format("/devices/usb{}", bus);
  umockdev_testbed_add_from_string(testbed_, device_record(devpath, bus, 1, "480", root_hub_descriptors()).c_str(),
                                   nullptr);
  const fs::path node = fs::path(root_) / fmt::format("dev/bus/usb/{:03}/001", bus);
  fs::create_directories(node.parent_path());
  std::FILE* file = std::fopen(node.c_str(), "w");
  if (file != nullptr) std::fclose(file);
}

PluggedDevice UsbTestbed::prepare(std::uint8_t bus, std::uint8_t port) {
  std::lock_guard lock(lock_);
  // The first device on a bus brings its root hub, and device addresses on it start at 2.
  if (!next_address_.contains(bus)) {
    add_root_hub(bus);
    next_address_[bus] = first_device_address;
  }
  unsigned& next = next_address_[bus];
  const auto address = std::uint8_t(next);
  // Addresses cycle 2, 3, ..., 127, then 2 again.
  next = next == last_device_address ? first_device_address : next + 1;
  PluggedDevice device;
  device.bus = bus;
  device.port = port;
  device.address = address;
  // The syspath depends on bus and port only: bus 1 port 3 gives /sys/devices/usb1/1-3.
  device.syspath = fmt::format("/sys/devices/usb{}/{}-{}", bus, bus, port);
  device.devnode = fmt::format("/dev/bus/usb/{:03}/{:03}", bus, address);
  device.node_file = root_ + device.devnode;
  fs::create_directories(fs::path(device.node_file).parent_path());
  // mkfifo refuses an existing path, so a node left at a reused address is removed first.
  fs::remove(device.node_file);
  ::mkfifo(device.node_file.c_str(), 0666);
  return device;
}

std::expected<void, std::string> UsbTestbed::plug(const PluggedDevice& device, const UsbIdentity& identity,
                                                  UMockdevIoctlBase* handler) {
  std::lock_guard lock(lock_);
  GError* error = nullptr;
  // The handler first, so that a program reacting to the "add" event can open the device.
  if (!umockdev_testbed_attach_ioctl(testbed_, device.devnode.c_str(), handler, &error)) {
    // The message is copied before g_clear_error frees the GError.
    std::string message = error != nullptr ? error->message : "attach_ioctl failed";
    g_clear_error(&error);
    return std::unexpected(message);
  }
  // Strips the leading "/sys", so the record's devpath is like "/devices/usb1/1-3".
  const std::string devpath = device.syspath.substr(std::string_view("/sys").size());
  const std::string record =
      device_record(devpath, device.bus, device.address, speed_of(identity), device_descriptors(identity));
  if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
    std::string message = error != nullptr ? error->message : "add_from_string failed";
    g_clear_error(&error);
    return std::unexpected(message);
  }
  return {};
}

void UsbTestbed::unplug(const PluggedDevice& device) {
  std::lock_guard lock(lock_);
  // The event goes out while the sysfs entry still exists, and the entry is removed after it.
  umockdev_testbed_uevent(testbed_, device.syspath.c_str(), "remove");
  umockdev_testbed_remove_device(testbed_, device.syspath.c_str());
  std::error_code ignored;
  fs::remove(device.node_file, ignored);
}

void UsbTestbed::detach(const PluggedDevice& device) {
  std::lock_guard lock(lock_);
  umockdev_testbed_detach_ioctl(testbed_, device.devnode.c_str(), nullptr);
}

void UsbTestbed::refuse_open(const PluggedDevice& device, bool refused) {
  std::lock_guard lock(lock_);
  // The FIFO is moved aside to "<node>.held" and a symlink takes its place; the exists checks make
  // repeated calls with the same flag do nothing.
  const std::string held = device.node_file + ".held";
  std::error_code ignored;
  if (refused && !fs::exists(held, ignored)) {
    fs::rename(device.node_file, held, ignored);
    fs::create_symlink(unwritable_attribute, device.node_file, ignored);
  } else if (!refused && fs::exists(held, ignored)) {
    fs::remove(device.node_file, ignored);
    fs::rename(held, device.node_file, ignored);
  }
}

}  // namespace tavik::simulator::usb
