#pragma once
// One emulated USB device as libusb sees it through usbfs: the requests a
// program makes on the device node (claiming interfaces, submitting,
// reaping and discarding transfers, detaching kernel drivers) answered by an
// umockdev ioctl handler, with the bulk endpoints leading into the module's
// firmware (the callbacks below).
//
// The node itself is a FIFO that polls writable only while a finished
// transfer waits to be reaped: libusb sleeps in poll() instead of spinning.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "simulator/usb/in_endpoint.h"
#include "simulator/usb/usb_descriptors.h"

struct _UMockdevIoctlBase;
struct _UMockdevIoctlClient;
struct _UMockdevIoctlData;

namespace tavik::simulator::usb {

// What happened on the device, for tests and the log.
struct UsbDeviceRecord {
  int opens = 0;
  int closes = 0;
  int open_now = 0;      // clients holding the node open
  int claims = 0;        // of interface 1
  int releases = 0;
  int claimed_now = 0;   // interface 1 claimed by a client
  int driver_detaches = 0;
  int driver_attaches = 0;
  int halt_clears = 0;
  int bulk_out_transfers = 0;
  std::size_t bulk_out_bytes = 0;
  int string_requests = 0;
  struct InTransfer {
    std::size_t requested = 0;
    std::size_t filled = 0;
    int status = 0;  // 0, or the negative errno it ended with (-ENOENT: discarded at a time-out)
    std::chrono::milliseconds took{0};
  };
  std::vector<InTransfer> in_transfers;  // ended ones, in order
  std::vector<std::string> unknown_requests;
};

class UsbfsDevice {
 public:
  using Clock = std::chrono::steady_clock;
  struct Callbacks {
    std::function<void(UsbfsDevice&, std::vector<std::uint8_t>)> bulk_out;  // bytes the host wrote
    std::function<void(UsbfsDevice&)> opened;                              // a program opened the node
  };

  // fifo_path: the node in the testbed, already created as a FIFO.
  UsbfsDevice(UsbIdentity identity, std::uint8_t address, std::string fifo_path, Callbacks callbacks);
  ~UsbfsDevice();
  UsbfsDevice(const UsbfsDevice&) = delete;
  UsbfsDevice& operator=(const UsbfsDevice&) = delete;

  _UMockdevIoctlBase* handler() const { return handler_; }
  const UsbIdentity& identity() const { return identity_; }

  // The firmware's side.
  void send(std::vector<std::uint8_t> bytes, Clock::time_point ready_at, bool zero_length_packet);
  void stall_in_endpoint();
  // Unplugged: pending transfers end with ENODEV, new requests fail with it.
  void lose();
  void bind_kernel_driver();
  // String descriptor requests are never answered (the host's time-out ends them).
  void silence_strings(bool silent);
  bool in_endpoint_empty() const;
  // The OUT endpoint takes at most this many bytes of each transfer, then
  // stops taking any (the host's time-out ends the transfer with what
  // moved); none: it takes everything at once.
  void limit_out(std::optional<std::size_t> bytes_per_transfer);

  UsbDeviceRecord record() const;

 private:
  struct Urb {
    _UMockdevIoctlClient* client;
    _UMockdevIoctlData* urb;     // the client's usbdevfs_urb, resolved
    _UMockdevIoctlData* buffer;  // its buffer, resolved
    Clock::time_point submitted;
    std::size_t filled = 0;
  };
  struct Client {
    // A node whose opening failed still shows as a client to umockdev; a
    // real one is counted from its first request (libusb asks for the
    // capabilities right after opening).
    bool counted = false;
    std::set<unsigned> claimed;
    std::deque<Urb> reapable;
  };

  static int on_ioctl(_UMockdevIoctlBase*, _UMockdevIoctlClient* client, void* self);
  static void on_connected(_UMockdevIoctlBase*, _UMockdevIoctlClient* client, void* self);
  // umockdev marks a client disconnected as soon as it closes the node, but
  // may never signal it: clients are looked at whenever the device is used.
  void forget_closed_clients() const;
  void forget(_UMockdevIoctlClient* client) const;

  // Each answers the request with umockdev_ioctl_client_complete; called with lock_ held.
  void submit(_UMockdevIoctlClient* client, _UMockdevIoctlData* arg, std::vector<std::uint8_t>& out_bytes);
  void submit_control(_UMockdevIoctlClient* client, Urb urb);
  void reap(_UMockdevIoctlClient* client, _UMockdevIoctlData* arg);
  void discard(_UMockdevIoctlClient* client, _UMockdevIoctlData* arg);
  void claim(_UMockdevIoctlClient* client, _UMockdevIoctlData* arg, bool detach_driver);
  void release(_UMockdevIoctlClient* client, _UMockdevIoctlData* arg);
  void driver_ioctl(_UMockdevIoctlClient* client, _UMockdevIoctlData* arg);
  void get_driver(_UMockdevIoctlClient* client, _UMockdevIoctlData* arg);
  void clear_halt(_UMockdevIoctlClient* client, _UMockdevIoctlData* arg);
  void connect_info(_UMockdevIoctlClient* client, _UMockdevIoctlData* arg);

  void finish(Urb& urb, int status);  // makes the transfer reapable
  void fill_in_transfers(Clock::time_point now);
  void set_reap_ready(bool ready) const;
  void update_reap_ready() const;
  Client& state_of(_UMockdevIoctlClient* client) const;  // known from now on
  bool claimed_by_other(_UMockdevIoctlClient* client) const;
  void run(std::stop_token stop);

  static void drop(Urb& urb);

  UsbIdentity identity_;
  std::uint8_t address_;
  std::string fifo_path_;
  Callbacks callbacks_;
  _UMockdevIoctlBase* handler_;
  int fifo_ = -1;  // our end of the node, kept full while nothing can be reaped
  mutable bool reap_ready_ = true;

  mutable std::mutex lock_;
  std::condition_variable_any wake_;
  mutable std::map<_UMockdevIoctlClient*, Client> clients_;
  mutable std::deque<Urb> pending_in_;
  mutable std::deque<Urb> pending_control_;
  InEndpoint in_;
  bool in_halted_ = false;
  bool lost_ = false;
  bool driver_bound_ = false;
  bool driver_detached_ = false;
  bool strings_silent_ = false;
  std::optional<std::size_t> out_limit_;
  mutable std::deque<Urb> pending_out_;
  mutable UsbDeviceRecord record_;
  std::jthread worker_;
};

}  // namespace tavik::simulator::usb
