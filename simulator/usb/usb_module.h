#pragma once
// One simulated fiscal module on the emulated USB bus: the simulator's
// device engine (state, answers, faults) behind the bulk endpoints of a
// device of a supported model. It can be unplugged and plugged in again
// (same module, same serial, a new address), by a test or by a fault.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "simulator/simulator.h"
#include "simulator/usb/usb_testbed.h"
#include "simulator/usb/usbfs_device.h"

namespace tavik::simulator::usb {

struct UsbModuleOptions {
  DeviceConfig device;  // its model ("VortaMfe", "Ombrix") gives the USB ids
  std::uint8_t bus = 1;
  std::uint8_t port = 1;
  std::size_t packet_size = 64;     // 64: full speed; 512: high speed
  bool zero_length_packets = true;  // after an answer whose length is a multiple of the packet size
  // The ids and strings as plugged; empty: the model's, with the serial.
  std::optional<UsbIdentity> identity;
  FaultPlan fault;
  RequestLog log;
};

class UsbModule {
 public:
  static std::expected<std::unique_ptr<UsbModule>, std::string> start(UsbTestbed& testbed, UsbModuleOptions options);
  ~UsbModule();
  UsbModule(const UsbModule&) = delete;
  UsbModule& operator=(const UsbModule&) = delete;

  FiscalModule& module() { return engine_->module(); }
  void set_fault(FaultPlan plan);
  // String descriptor requests go unanswered until this is undone.
  void silence_strings(bool silent);
  // Each write of the host moves at most this many bytes (see UsbfsDevice).
  void limit_out(std::optional<std::size_t> bytes_per_transfer);
  // Bytes the firmware sends unasked (left over from an earlier exchange, say).
  void inject(std::vector<std::uint8_t> bytes);

  // Gone from the bus, until plug().
  void unplug();
  // On the bus again, with the next address.
  std::expected<void, std::string> plug();
  bool plugged() const;
  PluggedDevice device() const;     // where it is, or was last
  UsbDeviceRecord record() const;   // of the device now plugged (or last)
  int plugs() const;                // times plugged in, the first included
  // Counts every unplugging (when it begins) and plugging in (when done).
  int bus_events() const { return bus_events_.load(); }
  const UsbIdentity& identity() const { return identity_; }

 private:
  using Clock = std::chrono::steady_clock;
  UsbModule(UsbTestbed& testbed, UsbModuleOptions options, std::unique_ptr<Simulator> engine);

  void on_bulk_out(UsbfsDevice& device, std::vector<std::uint8_t> bytes);
  void on_opened(UsbfsDevice& device);
  void schedule(UsbfsDevice& device, OutputSteps steps);
  void at(Clock::time_point when, std::function<void()> action);
  void replug_when_drained(UsbfsDevice* device, Clock::time_point deadline);
  void note(const std::string& text) const;
  void run(std::stop_token stop);

  UsbTestbed& testbed_;
  UsbModuleOptions options_;
  UsbIdentity identity_;
  std::unique_ptr<Simulator> engine_;

  mutable std::mutex lock_;
  std::unique_ptr<DeviceSession> session_;
  std::unique_ptr<UsbfsDevice> current_;
  PluggedDevice where_;
  bool plugged_ = false;
  int plugs_ = 0;
  bool refused_ = false;
  bool strings_silent_ = false;
  std::optional<std::size_t> out_limit_;
  Clock::time_point last_ready_{};
  // Devices unplugged while a program may still hold their node.
  std::vector<std::pair<PluggedDevice, std::unique_ptr<UsbfsDevice>>> retired_;

  std::atomic<int> bus_events_{0};
  std::mutex timer_lock_;
  std::condition_variable_any timer_wake_;
  std::multimap<Clock::time_point, std::function<void()>> timers_;
  std::jthread timer_;
};

}  // namespace tavik::simulator::usb
