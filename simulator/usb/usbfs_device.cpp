/*
 * Answers the usbfs requests that libusb clients make on one emulated device's node. on_ioctl is
 * the entry point: under lock_ it forgets closed clients, registers the caller, and dispatches to
 * a handler that completes the request with complete or fail. A transfer is an Urb holding
 * references to the client's usbdevfs_urb and its buffer. It waits in pending_in_,
 * pending_control_ or pending_out_, moves through finish into its client's reapable queue, and
 * reap hands it back. The worker thread and the firmware-side calls (send, stall_in_endpoint,
 * lose) fill IN transfers from in_ under the same lock. The FIFO's fill level tracks whether
 * anything is reapable, and bulk OUT bytes reach the firmware only after the lock is released.
 */
#include "simulator/usb/usbfs_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
// After sys/ioctl.h, which the request macros need.
#include <linux/usbdevice_fs.h>

#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include <fmt/format.h>

namespace tavik::simulator::usb {
namespace {

// The name a kernel driver bound to the fiscal interface shows (a serial
// adapter driver taking a vendor-specific interface, as on real machines).
constexpr std::string_view kernel_driver_name = "usbserial_generic";
// One page: the FIFO holds exactly one, so full means "nothing to reap".
constexpr std::size_t fifo_page = 4096;
// Size of the setup header that starts a control urb's buffer; reply data is written after it.
constexpr std::size_t setup_packet = 8;

// A request argument resolved into a local copy, which umockdev writes back
// to the client when the request completes.
template <class T>
class Resolved {
 public:
  // Resolves sizeof(T) bytes at offset within arg; data_ stays null if that fails, which operator
  // bool reports.
  explicit Resolved(UMockdevIoctlData* arg, std::size_t offset = 0)
      : data_(umockdev_ioctl_data_resolve(arg, offset, sizeof(T), nullptr)) {}
  ~Resolved() {
    if (data_ != nullptr) g_object_unref(data_);
  }
  Resolved(const Resolved&) = delete;
  Resolved& operator=(const Resolved&) = delete;
  explicit operator bool() const { return data_ != nullptr; }
  T* operator->() const { return reinterpret_cast<T*>(data_->data); }
  T& operator*() const { return *reinterpret_cast<T*>(data_->data); }
  UMockdevIoctlData* data() const { return data_; }

 private:
  UMockdevIoctlData* data_;
};

// Valid only for data resolved with at least sizeof(usbdevfs_urb) bytes.
usbdevfs_urb& urb_of(UMockdevIoctlData* data) { return *reinterpret_cast<usbdevfs_urb*>(data->data); }

void complete(UMockdevIoctlClient* client, long result) { umockdev_ioctl_client_complete(client, result, 0); }
// The client sees -1 with errno set to error, whereas complete reports errno 0.
void fail(UMockdevIoctlClient* client, int error) { umockdev_ioctl_client_complete(client, -1, error); }

}  // namespace

UsbfsDevice::UsbfsDevice(UsbIdentity identity, std::uint8_t address, std::string fifo_path, Callbacks callbacks)
    : identity_(std::move(identity)),
      address_(address),
      fifo_path_(std::move(fifo_path)),
      callbacks_(std::move(callbacks)),
      handler_(umockdev_ioctl_base_new()),
      in_(identity_.packet_size) {
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&UsbfsDevice::on_ioctl), this);
  g_signal_connect(handler_, "client-connected", G_CALLBACK(&UsbfsDevice::on_connected), this);
  // Opening read-write keeps the open from blocking while no client holds the other end.
  fifo_ = ::open(fifo_path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // With the pipe at one page, a single page write fills it.
  if (fifo_ >= 0) ::fcntl(fifo_, F_SETPIPE_SZ, int(fifo_page));
  // reap_ready_ starts true, so this call really fills the FIFO and the node polls unwritable from
  // the start.
  set_reap_ready(false);
  worker_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

UsbfsDevice::~UsbfsDevice() {
  // Assigning an empty jthread joins the stopped worker before lock_ is taken below.
  worker_.request_stop();
  worker_ = {};
  // No ioctl callback can reach this object after the disconnect, so the pending queues can be
  // emptied safely.
  g_signal_handlers_disconnect_by_data(handler_, this);
  std::lock_guard lock(lock_);
  for (auto& urb : pending_in_) drop(urb);
  for (auto& urb : pending_control_) drop(urb);
  for (auto& urb : pending_out_) drop(urb);
  while (!clients_.empty()) forget(clients_.begin()->first);
  g_object_unref(handler_);
  if (fifo_ >= 0) ::close(fifo_);
}

// Releases both references and nulls them. Copies of an Urb share the pointers, so each transfer
// must be dropped through exactly one copy.
void UsbfsDevice::drop(Urb& urb) {
  if (urb.buffer != nullptr) g_object_unref(urb.buffer);
  if (urb.urb != nullptr) g_object_unref(urb.urb);
  urb.buffer = urb.urb = nullptr;
}

void UsbfsDevice::set_reap_ready(bool ready) const {
  // Skipping a call that changes nothing avoids reading or writing the FIFO needlessly.
  if (fifo_ < 0 || ready == reap_ready_) return;
  char page[fifo_page] = {};
  reap_ready_ = ready;
  if (ready) {
    // Draining until read fails on the non-blocking FIFO empties it, which makes the node poll
    // writable.
    while (::read(fifo_, page, sizeof page) > 0) {
    }
  } else {
    // Writing pages until write fails leaves the pipe full, so poll reports the node unwritable.
    while (::write(fifo_, page, sizeof page) > 0) {
    }
  }
}

void UsbfsDevice::update_reap_ready() const {
  // The FIFO is shared by all clients, so it is ready if any client has a transfer to reap.
  const bool any = std::any_of(clients_.begin(), clients_.end(),
                               [](const auto& entry) { return !entry.second.reapable.empty(); });
  set_reap_ready(any);
}

UsbfsDevice::Client& UsbfsDevice::state_of(UMockdevIoctlClient* client) const {
  auto it = clients_.find(client);
  if (it == clients_.end()) {
    // The reference taken here is released in forget, which also erases the entry.
    g_object_ref(client);
    it = clients_.emplace(client, Client{}).first;
  }
  return it->second;
}

// Returning TRUE tells umockdev the request was handled; every path answers the client before
// returning.
int UsbfsDevice::on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  auto& device = *static_cast<UsbfsDevice*>(self);
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  std::vector<std::uint8_t> written;
  {
    std::lock_guard lock(device.lock_);
    device.forget_closed_clients();
    // A client counts as opened on its first request of any kind.
    if (auto& state = device.state_of(client); !state.counted) {
      state.counted = true;
      ++device.record_.opens;
      ++device.record_.open_now;
    }
    // After lose, only reaping, discarding and releasing still work, so clients can collect their
    // ENODEV transfers and drop their claims.
    if (device.lost_ && request != USBDEVFS_REAPURB && request != USBDEVFS_REAPURBNDELAY &&
        request != USBDEVFS_DISCARDURB && request != USBDEVFS_RELEASEINTERFACE) {
      fail(client, ENODEV);
      return TRUE;
    }
    switch (request) {
      case USBDEVFS_GET_CAPABILITIES: {
        Resolved<__u32> caps(arg);
        *caps = USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION;
        complete(client, 0);
        break;
      }
      case USBDEVFS_SUBMITURB: device.submit(client, arg, written); break;
      case USBDEVFS_REAPURB:
      case USBDEVFS_REAPURBNDELAY: device.reap(client, arg); break;
      case USBDEVFS_DISCARDURB: device.discard(client, arg); break;
      case USBDEVFS_CLAIMINTERFACE: device.claim(client, arg, false); break;
      case USBDEVFS_DISCONNECT_CLAIM: device.claim(client, arg, true); break;
      case USBDEVFS_RELEASEINTERFACE: device.release(client, arg); break;
      case USBDEVFS_IOCTL: device.driver_ioctl(client, arg); break;
      case USBDEVFS_GETDRIVER: device.get_driver(client, arg); break;
      case USBDEVFS_CLEAR_HALT: device.clear_halt(client, arg); break;
      case USBDEVFS_CONNECTINFO: device.connect_info(client, arg); break;
      // A packet size of 512 or more reports high speed; 64 reports full speed.
      case USBDEVFS_GET_SPEED: complete(client, device.identity_.packet_size >= 512 ? 3 : 2); break;  // high, full
      case USBDEVFS_RESET:
        // A reset clears only the IN endpoint's halt, leaving claims and queued transfers as they
        // are.
        device.in_halted_ = false;
        complete(client, 0);
        break;
      case USBDEVFS_SETINTERFACE:
      case USBDEVFS_SETCONFIGURATION:
      case USBDEVFS_RESETEP: complete(client, 0); break;
      default:
        device.record_.unknown_requests.push_back(fmt::format("{:#x}", request));
        fail(client, ENOTTY);
        break;
    }
  }
  // The firmware answers outside the lock: its answer comes back through send().
  if (!written.empty() && device.callbacks_.bulk_out) device.callbacks_.bulk_out(device, std::move(written));
  return TRUE;
}

// The client is registered but not counted as opened. The callback runs outside the lock so it can
// call back into the device, for example through send.
void UsbfsDevice::on_connected(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  auto& device = *static_cast<UsbfsDevice*>(self);
  {
    std::lock_guard lock(device.lock_);
    device.forget_closed_clients();
    device.state_of(client);
  }
  if (device.callbacks_.opened) device.callbacks_.opened(device);
}

void UsbfsDevice::forget(UMockdevIoctlClient* client) const {
  // Closing the node ends the client's transfers and claims, as the kernel does.
  auto ended = [&](std::deque<Urb>& urbs) {
    std::erase_if(urbs, [&](Urb& urb) {
      if (urb.client != client) return false;
      drop(urb);
      return true;
    });
  };
  ended(pending_in_);
  ended(pending_control_);
  ended(pending_out_);
  if (auto it = clients_.find(client); it != clients_.end()) {
    for (auto& urb : it->second.reapable) drop(urb);
    // claimed_now follows only the fiscal interface, matching claim and release.
    if (it->second.claimed.contains(fiscal_interface)) --record_.claimed_now;
    if (it->second.counted) {
      ++record_.closes;
      --record_.open_now;
    }
    clients_.erase(it);
    g_object_unref(client);
  }
  // The client's reapable transfers are gone, so the FIFO's readiness is recomputed.
  update_reap_ready();
}

void UsbfsDevice::forget_closed_clients() const {
  // Clients are collected first because forget erases from clients_, which would invalidate the
  // loop.
  std::vector<UMockdevIoctlClient*> closed;
  for (const auto& [client, state] : clients_) {
    if (!umockdev_ioctl_client_get_connected(client)) closed.push_back(client);
  }
  for (auto* client : closed) forget(client);
}

void UsbfsDevice::submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg, std::vector<std::uint8_t>& out_bytes) {
  // Negative buffer lengths count as 0. At least one byte of the buffer is resolved, so a
  // zero-length transfer still yields buffer data.
  UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
  if (data == nullptr) return fail(client, EFAULT);
  usbdevfs_urb& request = urb_of(data);
  const auto length = std::size_t(std::max(request.buffer_length, 0));
  UMockdevIoctlData* buffer =
      umockdev_ioctl_data_resolve(data, offsetof(usbdevfs_urb, buffer), std::max<std::size_t>(length, 1), nullptr);
  if (buffer == nullptr) {
    g_object_unref(data);
    return fail(client, EFAULT);
  }
  // The Urb now owns both references: every path below either drops it or queues it.
  Urb urb{client, data, buffer, Clock::now(), 0};
  request.actual_length = 0;
  request.status = 0;
  if (request.type == USBDEVFS_URB_TYPE_CONTROL) {
    // The submission succeeds before the setup packet is read; the reply comes through reap.
    complete(client, 0);
    return submit_control(client, urb);
  }
  if (request.type != USBDEVFS_URB_TYPE_BULK ||
      (request.endpoint != in_endpoint && request.endpoint != identity_.out_endpoint)) {
    drop(urb);
    return fail(client, EINVAL);
  }
  if (!state_of(client).claimed.contains(fiscal_interface)) {
    drop(urb);
    return fail(client, ENOENT);  // the kernel refuses transfers on an interface nobody claimed
  }
  // Submission reports success at once, and the transfer's outcome comes through reap.
  complete(client, 0);
  if (request.endpoint == in_endpoint) {
    pending_in_.push_back(urb);
    fill_in_transfers(Clock::now());
    return;
  }
  // With length 100 and a limit of 64, 64 bytes go to the firmware and the transfer stays pending
  // with filled 64. With no limit all 100 bytes are taken and it finishes.
  const std::size_t taken = std::min(length, out_limit_.value_or(length));
  out_bytes.assign(buffer->data, buffer->data + taken);
  ++record_.bulk_out_transfers;
  record_.bulk_out_bytes += taken;
  urb.filled = taken;
  if (taken < length) {
    pending_out_.push_back(urb);  // the rest is never taken: only a discard ends it
    return;
  }
  finish(urb, 0);
}

void UsbfsDevice::submit_control(UMockdevIoctlClient* client, Urb urb) {
  const usbdevfs_urb& request = urb_of(urb.urb);
  const auto length = std::size_t(std::max(request.buffer_length, 0));
  // Setup fields are read little-endian: wValue from bytes 2-3 and wLength from bytes 6-7.
  if (length < setup_packet) return finish(urb, -EPIPE);
  const std::uint8_t* setup = urb.buffer->data;
  const std::uint8_t request_type = setup[0];
  const std::uint8_t request_code = setup[1];
  const std::uint16_t value = std::uint16_t(setup[2] | (setup[3] << 8));
  const std::uint16_t wanted = std::uint16_t(setup[6] | (setup[7] << 8));
  std::optional<Bytes> reply;
  // Only a standard device-to-host GET_DESCRIPTOR is answered. Types 1 and 2 split
  // device_descriptors after its first 18 bytes, the device descriptor.
  if (request_type == 0x80 && request_code == 6) {  // GET_DESCRIPTOR
    const std::uint8_t type = std::uint8_t(value >> 8);
    const std::uint8_t index = std::uint8_t(value & 0xFF);
    if (type == 3) {
      ++record_.string_requests;
      if (strings_silent_) {
        // The Urb keeps filled 0, so a discard reports no bytes.
        pending_control_.push_back(urb);  // only the host's time-out ends it
        return;
      }
      reply = string_descriptor(identity_, index);
    } else if (type == 1 || type == 2) {
      const Bytes all = device_descriptors(identity_);
      reply = type == 1 ? Bytes(all.begin(), all.begin() + 18) : Bytes(all.begin() + 18, all.end());
    }
  }
  (void)client;
  if (!reply) return finish(urb, -EPIPE);  // a request the device does not know: it stalls
  // With an 18-byte reply, wanted 64 and a 72-byte buffer, n is 18; with wanted 9 it is 9.
  const std::size_t n = std::min({reply->size(), std::size_t(wanted), length - setup_packet});
  std::memcpy(urb.buffer->data + setup_packet, reply->data(), n);
  urb.filled = n;
  finish(urb, 0);
}

// The caller must already have taken the Urb out of its pending queue. Status and length go into
// the client's usbdevfs_urb, and only bulk IN transfers are recorded with their duration.
void UsbfsDevice::finish(Urb& urb, int status) {
  usbdevfs_urb& done = urb_of(urb.urb);
  done.actual_length = int(urb.filled);
  done.status = status;
  if (done.type == USBDEVFS_URB_TYPE_BULK && done.endpoint == in_endpoint) {
    record_.in_transfers.push_back({std::size_t(std::max(done.buffer_length, 0)), urb.filled, status,
                                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - urb.submitted)});
  }
  state_of(urb.client).reapable.push_back(urb);
  set_reap_ready(true);
}

void UsbfsDevice::reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  Client& state = state_of(client);
  // Both reap requests answer at once; once the device is lost, an empty queue gives ENODEV
  // instead of EAGAIN.
  if (state.reapable.empty()) return fail(client, lost_ ? ENODEV : EAGAIN);
  Urb urb = state.reapable.front();
  state.reapable.pop_front();
  Resolved<void*> slot(arg);
  // The client gets back its own urb address, as usbfs returns it.
  umockdev_ioctl_data_set_ptr(slot.data(), 0, urb.urb);
  complete(client, 0);
  drop(urb);
  update_reap_ready();
}

void UsbfsDevice::discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  unsigned long address = 0;
  // The argument is the urb's address itself, copied from at most data_len bytes and matched
  // against client_addr.
  std::memcpy(&address, arg->data, std::min(sizeof address, std::size_t(arg->data_len)));
  for (auto* urbs : {&pending_in_, &pending_control_, &pending_out_}) {
    const auto it = std::find_if(urbs->begin(), urbs->end(),
                                 [&](const Urb& urb) { return urb.client == client && urb.urb->client_addr == address; });
    if (it == urbs->end()) continue;
    Urb urb = *it;
    urbs->erase(it);
    complete(client, 0);
    // Discard answers first; the transfer then ends -ENOENT with the bytes it had and waits to be
    // reaped.
    finish(urb, -ENOENT);  // with the bytes that had arrived, as the kernel keeps them
    return;
  }
  fail(client, EINVAL);
}

bool UsbfsDevice::claimed_by_other(UMockdevIoctlClient* client) const {
  // A null client counts claims held by anyone.
  return std::any_of(clients_.begin(), clients_.end(), [&](const auto& entry) {
    return entry.first != client && entry.second.claimed.contains(fiscal_interface);
  });
}

void UsbfsDevice::claim(UMockdevIoctlClient* client, UMockdevIoctlData* arg, bool detach_driver) {
  unsigned interface = 0;
  if (detach_driver) {
    Resolved<usbdevfs_disconnect_claim> request(arg);
    if (!request) return fail(client, EFAULT);
    interface = request->interface;
    // Only a driver other than the one named is disconnected; libusb names usbfs.
    const bool except = (request->flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) != 0;
    // With EXCEPT_DRIVER, a driver is detached only if it is not the named one. Without the flag,
    // a bound driver is always detached.
    detach_driver = except ? std::string_view(request->driver) != kernel_driver_name : true;
  } else {
    Resolved<unsigned> request(arg);
    if (!request) return fail(client, EFAULT);
    interface = *request;
  }
  // Interfaces from 0 up to fiscal_interface are accepted, and claiming one again is a no-op
  // success. Only the fiscal interface is exclusive, has a kernel driver and is counted.
  if (interface > fiscal_interface) return fail(client, EINVAL);
  Client& state = state_of(client);
  if (state.claimed.contains(interface)) return complete(client, 0);
  if (interface == fiscal_interface) {
    if (claimed_by_other(client)) return fail(client, EBUSY);
    if (driver_bound_) {
      // A plain claim never detaches a bound driver.
      if (!detach_driver) return fail(client, EBUSY);
      driver_bound_ = false;
      driver_detached_ = true;
      ++record_.driver_detaches;
    }
    ++record_.claims;
    ++record_.claimed_now;
  }
  state.claimed.insert(interface);
  complete(client, 0);
}

void UsbfsDevice::release(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  Resolved<unsigned> interface(arg);
  if (!interface) return fail(client, EFAULT);
  Client& state = state_of(client);
  // The claim is removed and counted even on a lost device; only the reply changes to ENODEV.
  if (!state.claimed.erase(*interface)) return fail(client, EINVAL);
  if (*interface == fiscal_interface) {
    ++record_.releases;
    --record_.claimed_now;
  }
  if (lost_) return fail(client, ENODEV);
  complete(client, 0);
}

void UsbfsDevice::driver_ioctl(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  Resolved<usbdevfs_ioctl> request(arg);
  if (!request) return fail(client, EFAULT);
  if (request->ifno != fiscal_interface) return fail(client, ENODATA);
  if (request->ioctl_code == int(USBDEVFS_CONNECT)) {
    if (claimed_by_other(nullptr)) return fail(client, EBUSY);
    // Only a driver detached earlier is rebound, and the reply is 1 in that case. A device that
    // never had one answers 0 and stays unbound.
    if (!driver_detached_) return complete(client, 0);  // no driver takes the interface
    driver_detached_ = false;
    driver_bound_ = true;
    ++record_.driver_attaches;
    return complete(client, 1);
  }
  if (request->ioctl_code == int(USBDEVFS_DISCONNECT)) {
    if (!driver_bound_) return fail(client, ENODATA);
    driver_bound_ = false;
    driver_detached_ = true;
    ++record_.driver_detaches;
    return complete(client, 0);
  }
  fail(client, ENOTTY);
}

void UsbfsDevice::get_driver(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  Resolved<usbdevfs_getdriver> request(arg);
  if (!request) return fail(client, EFAULT);
  std::string_view name;
  // A bound kernel driver wins; otherwise a claim shows as "usbfs", and anything else gives
  // ENODATA.
  if (request->interface == fiscal_interface && driver_bound_) name = kernel_driver_name;
  else if (request->interface == fiscal_interface && claimed_by_other(nullptr)) name = "usbfs";
  if (name.empty()) return fail(client, ENODATA);
  std::memset(request->driver, 0, sizeof request->driver);
  std::memcpy(request->driver, name.data(), name.size());
  complete(client, 0);
}

void UsbfsDevice::clear_halt(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  Resolved<unsigned> endpoint(arg);
  if (!endpoint) return fail(client, EFAULT);
  // Any endpoint gets success, but only the IN endpoint's halt is cleared and counted.
  if (*endpoint == in_endpoint) {
    in_halted_ = false;
    ++record_.halt_clears;
  }
  complete(client, 0);
}

void UsbfsDevice::connect_info(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  Resolved<usbdevfs_connectinfo> info(arg);
  if (!info) return fail(client, EFAULT);
  info->devnum = address_;
  info->slow = 0;
  complete(client, 0);
}

void UsbfsDevice::fill_in_transfers(Clock::time_point now) {
  while (!pending_in_.empty()) {
    Urb& urb = pending_in_.front();
    // While halted, each queued IN transfer ends with -EPIPE at once, and the halt lasts until a
    // clear_halt or reset.
    if (in_halted_) {
      Urb halted = urb;
      pending_in_.pop_front();
      finish(halted, -EPIPE);
      continue;
    }
    const usbdevfs_urb& request = urb_of(urb.urb);
    const auto length = std::size_t(std::max(request.buffer_length, 0));
    // Bytes are appended at filled. The loop stops at the first transfer in_ cannot complete, so
    // transfers finish in submission order.
    const auto progress = in_.take(std::span(urb.buffer->data, length), urb.filled, now);
    urb.filled = progress.filled;
    if (!progress.complete) break;
    Urb done = urb;
    pending_in_.pop_front();
    finish(done, progress.overflow ? -EOVERFLOW : 0);
  }
  // Wakes the worker so it recomputes what to wait for.
  wake_.notify_all();
}

void UsbfsDevice::run(std::stop_token stop) {
  std::unique_lock lock(lock_);
  while (!stop.stop_requested()) {
    fill_in_transfers(Clock::now());
    const auto next = in_.next_ready();
    if (next && !pending_in_.empty()) {
      // The false predicate means only the deadline or a stop request ends this wait;
      // notifications do not.
      wake_.wait_until(lock, stop, *next, [] { return false; });
    } else {
      // Sleeps until a transfer is pending and in_ has data coming; the notify in
      // fill_in_transfers rechecks this condition.
      wake_.wait(lock, stop, [&] { return !pending_in_.empty() && in_.next_ready().has_value(); });
    }
  }
}

void UsbfsDevice::send(std::vector<std::uint8_t> bytes, Clock::time_point ready_at, bool zero_length_packet) {
  std::lock_guard lock(lock_);
  // Bytes sent after the device is lost are dropped.
  if (lost_) return;
  in_.write(std::move(bytes), ready_at, zero_length_packet);
  // Bytes already due fill waiting transfers at once instead of waiting for the worker.
  fill_in_transfers(Clock::now());
}

void UsbfsDevice::stall_in_endpoint() {
  std::lock_guard lock(lock_);
  in_halted_ = true;
  fill_in_transfers(Clock::now());
}

void UsbfsDevice::lose() {
  std::lock_guard lock(lock_);
  lost_ = true;
  // All queued IN data is discarded, and every pending transfer becomes reapable with -ENODEV.
  in_.clear();
  for (auto* urbs : {&pending_in_, &pending_control_, &pending_out_}) {
    while (!urbs->empty()) {
      Urb urb = urbs->front();
      urbs->pop_front();
      finish(urb, -ENODEV);
    }
  }
}

void UsbfsDevice::bind_kernel_driver() {
  std::lock_guard lock(lock_);
  // A kernel driver is not bound while a client holds the fiscal interface.
  if (!claimed_by_other(nullptr)) driver_bound_ = true;
}

void UsbfsDevice::silence_strings(bool silent) {
  std::lock_guard lock(lock_);
  strings_silent_ = silent;
}

void UsbfsDevice::limit_out(std::optional<std::size_t> bytes_per_transfer) {
  std::lock_guard lock(lock_);
  out_limit_ = bytes_per_transfer;
}

bool UsbfsDevice::in_endpoint_empty() const {
  std::lock_guard lock(lock_);
  return in_.empty();
}

UsbDeviceRecord UsbfsDevice::record() const {
  std::lock_guard lock(lock_);
  // Clients that closed without a signal are forgotten first, so the close counts are current.
  forget_closed_clients();
  return record_;
}

}  // namespace tavik::simulator::usb
