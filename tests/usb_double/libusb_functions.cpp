// The libusb-1.0 functions the transport calls, over the plugged devices.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "usb_double/double_state.h"

using tavik::usb_double::Transfer;
using tavik::usb_double::detail::PluggedDevice;
using tavik::usb_double::detail::state;
using tavik::usb_double::detail::unlimited_wait_cap_ms;

namespace {

using Clock = std::chrono::steady_clock;
// Polling step: waits and reads check for an unplug at least this often.
constexpr auto wait_slice = std::chrono::milliseconds(5);

// The device id as text, for the "open N" style event strings.
std::string id_text(const libusb_device* device) { return std::to_string(device->plugged->id); }

// A libusb time-out of 0 means wait without limit; here it is capped at unlimited_wait_cap_ms so a
// test cannot hang.
std::chrono::milliseconds wait_of(unsigned timeout_ms) {
  return std::chrono::milliseconds(timeout_ms == 0 ? unlimited_wait_cap_ms : timeout_ms);
}

// Frees the device when its last reference goes; the lock is held.
void unref_locked(libusb_device* device) {
  auto& s = state();
  // Only the last reference frees: it leaves live_devices, so any later use is reported as misuse,
  // and the context's device count that libusb_exit checks drops.
  if (--device->refs > 0) return;
  s.live_devices.erase(device);
  --device->context->devices;
  delete device;
}

// Caller holds the lock; an unknown handle is recorded as misuse, and the caller then returns its
// error.
bool valid_handle_locked(libusb_device_handle* handle, const char* call) {
  auto& s = state();
  if (s.handles.contains(handle)) return true;
  s.misuse(std::string(call) + " on an unknown handle");
  return false;
}

// Waits out a time-out on a device, ending early when it is unplugged.
int wait_out(const std::shared_ptr<PluggedDevice>& device, unsigned timeout_ms) {
  const auto deadline = Clock::now() + wait_of(timeout_ms);
  while (Clock::now() < deadline) {
    {
      // The lock is held only to read present and released before sleeping, so unplug on another
      // thread can take it.
      std::lock_guard lock(state().lock);
      if (!device->present) return LIBUSB_ERROR_NO_DEVICE;
    }
    // Sleeps at most the time left, so the wait does not run past the deadline.
    std::this_thread::sleep_for(std::min<Clock::duration>(wait_slice, deadline - Clock::now()));
  }
  return LIBUSB_ERROR_TIMEOUT;
}

// Writes complete at once unless writes_time_out is set: with length 1000 and max_bytes 100, n is
// 100, those bytes reach the link, moved is 100 and cut_status is returned.
int bulk_out(const std::shared_ptr<PluggedDevice>& device, const tavik::usb_double::TransferFaults& faults,
             const unsigned char* data, int length, int* moved, unsigned timeout_ms) {
  if (faults.writes_time_out) return wait_out(device, timeout_ms);
  std::size_t n = static_cast<std::size_t>(length);
  if (faults.max_bytes != 0) n = std::min(n, faults.max_bytes);
  if (device->setup.link) device->setup.link->write({data, n});
  *moved = static_cast<int>(n);
  // Only a truncated write returns cut_status; a full write returns 0.
  return n < static_cast<std::size_t>(length) ? faults.cut_status : 0;
}

int bulk_in(const std::shared_ptr<PluggedDevice>& device, const tavik::usb_double::TransferFaults& faults,
            unsigned char* data, int length, int* moved, unsigned timeout_ms) {
  const std::size_t room = static_cast<std::size_t>(length);
  // A max_packet_size of 0 still moves 64-byte packets, as the header says.
  const std::size_t packet = device->setup.max_packet_size != 0 ? device->setup.max_packet_size : 64;
  const auto deadline = Clock::now() + wait_of(timeout_ms);
  std::size_t total = 0;
  for (;;) {
    {
      std::lock_guard lock(state().lock);
      if (!device->present) return LIBUSB_ERROR_NO_DEVICE;
    }
    const auto now = Clock::now();
    // The deadline can pass after some packets arrived: the transfer then returns
    // LIBUSB_ERROR_TIMEOUT with *moved already holding those bytes.
    if (now >= deadline) return LIBUSB_ERROR_TIMEOUT;
    // The slice is truncated to whole milliseconds and can reach 0, hence the 1 ms floor on the
    // read below.
    const auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::min<Clock::duration>(wait_slice, deadline - now));
    // Without a link there is nothing to read; the transfer just waits until the deadline or an
    // unplug.
    if (!device->setup.link) {
      std::this_thread::sleep_for(slice);
      continue;
    }
    // One packet: at most a packet's worth of the device's current write
    // (and no more than the cut-off fault lets through).
    const std::size_t want = faults.max_bytes != 0 ? std::min(packet, faults.max_bytes - total) : packet;
    auto got = device->setup.link->read(want, std::max(slice, std::chrono::milliseconds(1)));
    if (!got) {
      // A device that closed its end stays silent, as a USB device would.
      if (got.error() == tavik::usb_double::BulkLink::End::Closed) std::this_thread::sleep_for(slice);
      continue;
    }
    // A packet larger than the room left fills the buffer and fails: with room 512, total 500 and
    // 64 bytes received, 12 are copied, moved becomes 512 and OVERFLOW is returned.
    if (got->size() > room - total) {
      std::memcpy(data + total, got->data(), room - total);
      *moved = length;
      return LIBUSB_ERROR_OVERFLOW;
    }
    std::memcpy(data + total, got->data(), got->size());
    total += got->size();
    *moved = static_cast<int>(total);
    if (faults.max_bytes != 0 && total == faults.max_bytes && total < room) return faults.cut_status;
    // A short packet ends the transfer: a 100-byte device write with 64-byte packets gives 64 then
    // 36, and 36 < 64 returns 0 with 100 moved; a 128-byte write gives two full packets and no
    // zero-length packet, so the transfer waits on until more bytes or its time-out.
    if (got->size() < packet || total == room) return 0;
  }
}

}  // namespace

extern "C" {

// A null context (the default context) is refused as misuse; a set init_error fails before
// anything is created; success is recorded as "init".
int LIBUSB_CALL libusb_init(libusb_context** context) {
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (context == nullptr) {
    s.misuse("libusb_init of the default context");
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  if (s.init_error != 0) return s.init_error;
  *context = new libusb_context();
  s.contexts.insert(*context);
  s.events.emplace_back("init");
  return 0;
}

// An exit with devices or handles still live is counted as misuse but still ends the context;
// keeping the object in ended_contexts means its address is not reused by a new context, so a
// stale pointer stays unknown.
void LIBUSB_CALL libusb_exit(libusb_context* context) {
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (!s.contexts.contains(context)) {
    s.misuse("libusb_exit of an unknown context");
    return;
  }
  if (context->devices != 0 || context->handles != 0) {
    s.misuse("libusb_exit while " + std::to_string(context->devices) + " devices and " +
             std::to_string(context->handles) + " handles live");
  }
  s.contexts.erase(context);
  s.ended_contexts.emplace_back(context);
  s.events.emplace_back("exit");
}

// Each call makes new device objects, one per present device in plug order, counted against the
// context; the array is null-terminated and the returned count excludes the terminator.
ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context* context, libusb_device*** list) {
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (!s.contexts.contains(context)) {
    s.misuse("libusb_get_device_list on an unknown context");
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  if (s.list_error != 0) return s.list_error;
  std::vector<libusb_device*> devices;
  for (const auto& plugged : s.devices) {
    if (!plugged->present) continue;
    auto* device = new libusb_device{context, plugged};
    s.live_devices.insert(device);
    ++context->devices;
    devices.push_back(device);
  }
  *list = new libusb_device*[devices.size() + 1];
  std::copy(devices.begin(), devices.end(), *list);
  (*list)[devices.size()] = nullptr;
  return static_cast<ssize_t>(devices.size());
}

// The list is walked up to its null terminator; only entries still live are unreferenced, and the
// array itself is deleted in any case.
void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int unref_devices) {
  if (list == nullptr) return;
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (unref_devices != 0) {
    for (libusb_device** entry = list; *entry != nullptr; ++entry) {
      if (s.live_devices.contains(*entry)) unref_locked(*entry);
    }
  }
  delete[] list;
}

// A freed device is reported as misuse and returned unchanged, with no reference taken.
libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* device) {
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (!s.live_devices.contains(device)) {
    s.misuse("libusb_ref_device on a freed device");
    return device;
  }
  ++device->refs;
  return device;
}

void LIBUSB_CALL libusb_unref_device(libusb_device* device) {
  if (device == nullptr) return;
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (!s.live_devices.contains(device)) {
    s.misuse("libusb_unref_device on a freed device");
    return;
  }
  unref_locked(device);
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor) {
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (!s.live_devices.contains(device)) {
    s.misuse("libusb_get_device_descriptor on a freed device");
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  if (device->plugged->setup.descriptor_error != 0) return device->plugged->setup.descriptor_error;
  *descriptor = tavik::usb_double::detail::device_descriptor(device->plugged->setup);
  return 0;
}

// NOT_FOUND for any endpoint other than the device's two bulk endpoints, or for any endpoint when
// max_packet_size is 0.
int LIBUSB_CALL libusb_get_max_packet_size(libusb_device* device, unsigned char endpoint) {
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (!s.live_devices.contains(device)) {
    s.misuse("libusb_get_max_packet_size on a freed device");
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  const auto& setup = device->plugged->setup;
  if (setup.max_packet_size == 0 || (endpoint != setup.in_endpoint && endpoint != setup.out_endpoint)) {
    return LIBUSB_ERROR_NOT_FOUND;
  }
  return setup.max_packet_size;
}

// These three read the setup with no lock and no check that the device is live.
uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device* device) { return device->plugged->setup.bus; }
uint8_t LIBUSB_CALL libusb_get_port_number(libusb_device* device) { return device->plugged->setup.port; }
uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device* device) { return device->plugged->setup.address; }

// Checks run in order: freed device (INVALID_PARAM), unplugged (NO_DEVICE), then the device's
// open_error fault.
int LIBUSB_CALL libusb_open(libusb_device* device, libusb_device_handle** handle) {
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (!s.live_devices.contains(device)) {
    s.misuse("libusb_open on a freed device");
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  if (!device->plugged->present) return LIBUSB_ERROR_NO_DEVICE;
  if (device->plugged->setup.open_error != 0) return device->plugged->setup.open_error;
  ++device->refs;  // libusb holds the device while a handle is open
  *handle = new libusb_device_handle{device, {}};
  s.handles.insert(*handle);
  ++device->context->handles;
  s.events.push_back("open " + id_text(device));
  return 0;
}

// Closing with an interface still claimed is counted as misuse but still closes; the unref here
// frees the device if its list was already freed.
void LIBUSB_CALL libusb_close(libusb_device_handle* handle) {
  if (handle == nullptr) return;
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (!valid_handle_locked(handle, "libusb_close")) return;
  if (!handle->claimed.empty()) s.misuse("libusb_close with a claimed interface");
  s.events.push_back("close " + id_text(handle->device));
  s.handles.erase(handle);
  --handle->device->context->handles;
  unref_locked(handle->device);
  delete handle;
}

libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* handle) { return handle->device; }

// Anything but enable 1 is counted as misuse; the answer is the device's auto_detach_error, 0 by
// default.
int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle* handle, int enable) {
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (!valid_handle_locked(handle, "libusb_set_auto_detach_kernel_driver")) return LIBUSB_ERROR_INVALID_PARAM;
  if (enable != 1) s.misuse("auto detach asked with " + std::to_string(enable));
  return handle->device->plugged->setup.auto_detach_error;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* handle, int interface_number) {
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (!valid_handle_locked(handle, "libusb_claim_interface")) return LIBUSB_ERROR_INVALID_PARAM;
  const auto& plugged = handle->device->plugged;
  if (!plugged->present) return LIBUSB_ERROR_NO_DEVICE;
  if (plugged->setup.claim_error != 0) return plugged->setup.claim_error;
  // Another handle, of any context, holding the interface keeps it busy.
  for (const auto* other : s.handles) {
    if (other != handle && other->device->plugged == plugged && other->claimed.contains(interface_number)) {
      return LIBUSB_ERROR_BUSY;
    }
  }
  handle->claimed.insert(interface_number);
  s.events.push_back("claim " + id_text(handle->device) + ":" + std::to_string(interface_number));
  return 0;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* handle, int interface_number) {
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (!valid_handle_locked(handle, "libusb_release_interface")) return LIBUSB_ERROR_INVALID_PARAM;
  // Releasing an unclaimed interface is misuse; a claimed one is released even if the device is
  // gone, and then NO_DEVICE is reported.
  if (handle->claimed.erase(interface_number) == 0) {
    s.misuse("release of an interface not claimed");
    return LIBUSB_ERROR_NOT_FOUND;
  }
  s.events.push_back("release " + id_text(handle->device) + ":" + std::to_string(interface_number));
  return handle->device->plugged->present ? 0 : LIBUSB_ERROR_NO_DEVICE;
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* handle, uint8_t request_type, uint8_t request,
                                        uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                                        unsigned int timeout) {
  std::shared_ptr<PluggedDevice> device;
  {
    auto& s = state();
    std::lock_guard lock(s.lock);
    if (!valid_handle_locked(handle, "libusb_control_transfer")) return LIBUSB_ERROR_INVALID_PARAM;
    device = handle->device->plugged;
    // Recorded before the presence check, so control_requests also lists requests that failed.
    s.controls.push_back({device->id, request_type, request, value, index, length, timeout});
    if (!device->present) return LIBUSB_ERROR_NO_DEVICE;
  }
  if (device->setup.strings_time_out) return wait_out(device, timeout);
  // Only a standard string request is served: IN direction, GET_DESCRIPTOR, the high byte of value
  // giving the type and the low byte the index; value 0x0302 asks for string 2.
  const bool string_request = request_type == LIBUSB_ENDPOINT_IN && request == LIBUSB_REQUEST_GET_DESCRIPTOR &&
                              (value >> 8) == LIBUSB_DT_STRING;
  if (!string_request) return LIBUSB_ERROR_PIPE;
  const auto reply = tavik::usb_double::detail::string_reply(device->setup, static_cast<std::uint8_t>(value & 0xFF));
  if (!reply) return LIBUSB_ERROR_PIPE;  // a device stalls a request for a string it lacks
  // A reply longer than the buffer is cut to length; the return is the number of bytes copied.
  const std::size_t n = std::min<std::size_t>(reply->size(), length);
  std::memcpy(data, reply->data(), n);
  return static_cast<int>(n);
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                     int length, int* actual_length, unsigned int timeout) {
  std::shared_ptr<PluggedDevice> device;
  tavik::usb_double::TransferFaults faults;
  const bool in = (endpoint & LIBUSB_ENDPOINT_IN) != 0;
  int moved = 0;
  int status = 0;
  {
    auto& s = state();
    std::lock_guard lock(s.lock);
    if (!valid_handle_locked(handle, "libusb_bulk_transfer")) return LIBUSB_ERROR_INVALID_PARAM;
    // Interface 1 is the one expected to be claimed; a transfer without it is counted but still
    // proceeds.
    if (!handle->claimed.contains(1)) s.misuse("bulk transfer without a claimed interface");
    device = handle->device->plugged;
    // Faults are copied under the lock, so set_faults during a transfer only affects later ones.
    faults = device->faults;
    if (!device->present) {
      status = LIBUSB_ERROR_NO_DEVICE;
    } else if (endpoint != (in ? device->setup.in_endpoint : device->setup.out_endpoint)) {
      status = LIBUSB_ERROR_NOT_FOUND;
    } else if (faults.error != 0) {
      status = faults.error;
    }
  }
  // The transfer runs outside the lock, so unplugs and pushes from other threads can go on while
  // it waits.
  if (status == 0) {
    status = in ? bulk_in(device, faults, data, length, &moved, timeout)
                : bulk_out(device, faults, data, length, &moved, timeout);
  }
  // actual_length is written even on failure, 0 when the transfer never ran.
  if (actual_length != nullptr) *actual_length = moved;
  auto& s = state();
  std::lock_guard lock(s.lock);
  // Every transfer is recorded, failed ones included, with its requested length, bytes moved and
  // status.
  s.transfers.push_back(Transfer{device->id, in, timeout, static_cast<std::size_t>(length),
                                 static_cast<std::size_t>(moved), status});
  return status;
}

int LIBUSB_CALL libusb_clear_halt(libusb_device_handle* handle, unsigned char endpoint) {
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (!valid_handle_locked(handle, "libusb_clear_halt")) return LIBUSB_ERROR_INVALID_PARAM;
  s.events.push_back("clear_halt " + id_text(handle->device) + ":" + std::to_string(endpoint));
  return handle->device->plugged->present ? 0 : LIBUSB_ERROR_NO_DEVICE;
}

// Only these three codes and success have names; every other code reads as LIBUSB_ERROR_OTHER.
const char* LIBUSB_CALL libusb_error_name(int code) {
  switch (code) {
    case LIBUSB_ERROR_TIMEOUT: return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_NO_DEVICE: return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_PIPE: return "LIBUSB_ERROR_PIPE";
    default: return code == 0 ? "LIBUSB_SUCCESS" : "LIBUSB_ERROR_OTHER";
  }
}

}  // extern "C"
