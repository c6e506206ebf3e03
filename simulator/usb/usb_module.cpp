/*
 * Drives one simulated module on the testbed. An engine session turns bulk OUT data into output
 * steps; schedule() queues these on the device's IN side at non-decreasing ready times and turns
 * USB events into timed actions. A single timer thread, started in the constructor and stopped
 * first in the destructor, runs those actions in time order. lock_ guards the plug state, the
 * session and the device settings. Unplugged devices move to retired_ rather than being destroyed,
 * so actions holding a device pointer keep a live object.
 */
#include "simulator/usb/usb_module.h"

#include <fmt/format.h>

namespace tavik::simulator::usb {
namespace {

// A re-plug after an answer waits until the program has read it, at most this long.
constexpr auto replug_drain_limit = std::chrono::seconds(1);
constexpr auto drain_poll = std::chrono::milliseconds(2);

}  // namespace

// The model's identity is looked up only when none was given. Either way, its packet size is
// overwritten with options.packet_size. The engine address reads "usb <bus>-<port>", such as "usb
// 1-3".
std::expected<std::unique_ptr<UsbModule>, std::string> UsbModule::start(UsbTestbed& testbed, UsbModuleOptions options) {
  if (!options.identity) {
    options.identity = fiscal_module_identity(options.device.model, options.device.serial);
    if (!options.identity) {
      return std::unexpected(fmt::format("no USB model is called '{}' (VortaMfe or Ombrix)", options.device.model));
    }
  }
  options.identity->packet_size = options.packet_size;
  SimulatorOptions engine_options;
  engine_options.device = options.device;
  engine_options.address = fmt::format("usb {}-{}", options.bus, options.port);
  engine_options.serve_tls = false;
  engine_options.beacon.reset();
  engine_options.fault = options.fault;
  engine_options.log = options.log;
  auto engine = Simulator::start(std::move(engine_options));
  if (!engine) return std::unexpected(engine.error());
  // Plain new is used because the constructor is private. set_fault runs after plug, so an open
  // refusal applies to the plugged location.
  std::unique_ptr<UsbModule> module(new UsbModule(testbed, std::move(options), std::move(*engine)));
  if (auto plugged = module->plug(); !plugged) return std::unexpected(plugged.error());
  module->set_fault(module->options_.fault);
  return module;
}

UsbModule::UsbModule(UsbTestbed& testbed, UsbModuleOptions options, std::unique_ptr<Simulator> engine)
    : testbed_(testbed), options_(std::move(options)), identity_(*options_.identity), engine_(std::move(engine)) {
  timer_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

UsbModule::~UsbModule() {
  // Stopping and resetting the jthread joins it, so no timed action runs during unplug or while
  // retired devices are detached.
  timer_.request_stop();
  timer_ = {};
  unplug();
  std::lock_guard lock(lock_);
  for (auto& [where, device] : retired_) testbed_.detach(where);
}

void UsbModule::note(const std::string& text) const {
  if (engine_->log()) engine_->log()(fmt::format("[usb] {}", text));
}

// Device settings, the kernel-driver fault and a fresh engine session are in place before the
// testbed exposes the device, so a program's first requests already see them. If the testbed
// rejects the device, it is dropped and the module stays unplugged.
std::expected<void, std::string> UsbModule::plug() {
  if (plugged()) return {};
  PluggedDevice where = testbed_.prepare(options_.bus, options_.port);
  UsbfsDevice::Callbacks callbacks;
  callbacks.bulk_out = [this](UsbfsDevice& device, std::vector<std::uint8_t> bytes) {
    on_bulk_out(device, std::move(bytes));
  };
  callbacks.opened = [this](UsbfsDevice& device) { on_opened(device); };
  auto device = std::make_unique<UsbfsDevice>(identity_, where.address, where.node_file, std::move(callbacks));
  const FaultPlan plan = engine_->faults().plan();
  if (plan.fault == Fault::KernelDriver) device->bind_kernel_driver();
  bool refused = false;
  {
    std::lock_guard lock(lock_);
    device->silence_strings(strings_silent_);
    device->limit_out(out_limit_);
    refused = refused_;
    session_ = engine_->new_session("usb");
  }
  if (auto added = testbed_.plug(where, identity_, device->handler()); !added) return added;
  if (refused) testbed_.refuse_open(where, true);
  {
    std::lock_guard lock(lock_);
    current_ = std::move(device);
    where_ = where;
    plugged_ = true;
    ++plugs_;
  }
  bus_events_.fetch_add(1);
  note(fmt::format("plugged in: bus {:03} device {:03} (port {}), ID {:04x}:{:04x}", where.bus, where.address,
                   where.port, identity_.vendor_id, identity_.product_id));
  return {};
}

void UsbModule::unplug() {
  UsbfsDevice* device = nullptr;
  PluggedDevice where;
  {
    std::lock_guard lock(lock_);
    if (!plugged_) return;
    bus_events_.fetch_add(1);
    plugged_ = false;
    device = current_.get();
    where = where_;
  }
  // Transfers fail with "no device" first, then the system forgets the device.
  device->lose();
  testbed_.unplug(where);
  {
    std::lock_guard lock(lock_);
    // Kept rather than destroyed, because a program may still hold the node and timed actions may
    // still point at this device.
    retired_.emplace_back(where, std::move(current_));
  }
  note(fmt::format("unplugged: bus {:03} device {:03}", where.bus, where.address));
}

bool UsbModule::plugged() const {
  std::lock_guard lock(lock_);
  return plugged_;
}

PluggedDevice UsbModule::device() const {
  std::lock_guard lock(lock_);
  return where_;
}

UsbDeviceRecord UsbModule::record() const {
  std::lock_guard lock(lock_);
  if (current_) return current_->record();
  // With nothing plugged, this is the last retired device's record; it is an empty record when the
  // module was never plugged.
  return retired_.empty() ? UsbDeviceRecord{} : retired_.back().second->record();
}

int UsbModule::plugs() const {
  std::lock_guard lock(lock_);
  return plugs_;
}

void UsbModule::silence_strings(bool silent) {
  std::lock_guard lock(lock_);
  strings_silent_ = silent;
  if (current_) current_->silence_strings(silent);
}

void UsbModule::limit_out(std::optional<std::size_t> bytes_per_transfer) {
  std::lock_guard lock(lock_);
  out_limit_ = bytes_per_transfer;
  if (current_) current_->limit_out(bytes_per_transfer);
}

void UsbModule::inject(std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(lock_);
  // Ready at once; dropped while unplugged, since current_ is then empty.
  if (current_) current_->send(std::move(bytes), Clock::now(), options_.zero_length_packets);
}

void UsbModule::set_fault(FaultPlan plan) {
  const Fault fault = plan.fault;
  const auto delay = plan.delay;
  engine_->set_fault(std::move(plan));
  PluggedDevice where;
  bool was_refused = false;
  {
    std::lock_guard lock(lock_);
    if (fault == Fault::KernelDriver && current_) current_->bind_kernel_driver();
    was_refused = refused_;
    refused_ = fault == Fault::OpenRefused;
    where = where_;
  }
  if (fault == Fault::OpenRefused) {
    testbed_.refuse_open(where, true);
    note("opening refused");
    if (delay.count() > 0) {
      // Does nothing when another set_fault has cleared refused_ meanwhile. It uses the location
      // current when it runs, which after a re-plug is the new one.
      at(Clock::now() + delay, [this] {
        PluggedDevice now_at;
        {
          std::lock_guard lock(lock_);
          if (!refused_) return;
          refused_ = false;
          now_at = where_;
        }
        testbed_.refuse_open(now_at, false);
        note("opening allowed again");
      });
    }
  } else if (was_refused) {
    testbed_.refuse_open(where, false);
  }
}

void UsbModule::on_opened(UsbfsDevice& device) {
  OutputSteps steps;
  {
    std::lock_guard lock(lock_);
    if (!session_) return;
    steps = session_->open();
  }
  schedule(device, std::move(steps));
}

void UsbModule::on_bulk_out(UsbfsDevice& device, std::vector<std::uint8_t> bytes) {
  OutputSteps steps;
  {
    std::lock_guard lock(lock_);
    // Transfers arriving on a retired device are ignored.
    if (!session_ || current_.get() != &device) return;
    steps = session_->feed(bytes);
    // Where a network module closes the connection, the firmware starts
    // over: it reads the next request afresh.
    if (session_->closed()) session_ = engine_->new_session("usb");
  }
  schedule(device, std::move(steps));
}

void UsbModule::schedule(UsbfsDevice& device, OutputSteps steps) {
  for (auto& step : steps) {
    Clock::time_point ready;
    {
      std::lock_guard lock(lock_);
      // Each step is due its delay after the previous step's ready time, or after now if that time
      // has passed. With last_ready_ in the past at time T and delays of 10 ms then 5 ms, the
      // steps are ready at T+10 and T+15 ms, so later answers queue behind earlier ones.
      last_ready_ = std::max(last_ready_, Clock::now()) + step.delay;
      ready = last_ready_;
    }
    if (!step.bytes.empty()) {
      // A step's own zero_length_packet choice overrides the module's option.
      device.send(std::move(step.bytes), ready, step.zero_length_packet.value_or(options_.zero_length_packets));
    }
    switch (step.usb_event) {
      case UsbEvent::None: break;
      case UsbEvent::Stall:
        at(ready, [this, &device] {
          device.stall_in_endpoint();
          note("IN endpoint halted");
        });
        break;
      case UsbEvent::Unplug:
        at(ready, [this, back = step.back_after] {
          unplug();
          // The plug result is discarded, so a failed re-plug leaves the module unplugged.
          at(Clock::now() + back, [this] { (void)plug(); });
        });
        break;
      case UsbEvent::Replug:
        at(ready, [this, device = &device] { replug_when_drained(device, Clock::now() + replug_drain_limit); });
        break;
    }
  }
}

void UsbModule::replug_when_drained(UsbfsDevice* device, Clock::time_point deadline) {
  // Checks again every drain_poll; once the deadline passes it unplugs even with data still
  // unread.
  if (!device->in_endpoint_empty() && Clock::now() < deadline) {
    at(Clock::now() + drain_poll, [this, device, deadline] { replug_when_drained(device, deadline); });
    return;
  }
  unplug();
  (void)plug();
}

void UsbModule::at(Clock::time_point when, std::function<void()> action) {
  std::lock_guard lock(timer_lock_);
  // A multimap keeps actions due at the same time in the order they were added. The notify lets
  // run() re-evaluate when the new action is earlier than the one it is waiting for.
  timers_.emplace(when, std::move(action));
  timer_wake_.notify_all();
}

void UsbModule::run(std::stop_token stop) {
  std::unique_lock lock(timer_lock_);
  while (!stop.stop_requested()) {
    if (timers_.empty()) {
      timer_wake_.wait(lock, stop, [&] { return !timers_.empty(); });
      continue;
    }
    const auto first = timers_.begin();
    if (first->first > Clock::now()) {
      const auto when = first->first;
      // Wakes early only for an action earlier than when; otherwise the wait ends at when, and the
      // loop then runs the due action.
      timer_wake_.wait_until(lock, stop, when, [&] { return timers_.begin()->first < when; });
      continue;
    }
    auto action = std::move(first->second);
    timers_.erase(first);
    // The lock is released while the action runs, because actions call at(), which takes
    // timer_lock_.
    lock.unlock();
    action();
    lock.lock();
  }
}

}  // namespace tavik::simulator::usb
