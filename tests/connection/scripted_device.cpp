/*
 * Stands in for the module behind a connection. ScriptedUsb and ScriptedTcp forward every transfer
 * to one shared ScriptedDevice. Written bytes gather until a whole frame is present; that frame is
 * then recorded as a request, and the responder's ReadSteps are queued behind it. Each read takes
 * the front step: a Wait advances a virtual clock against the read's time-out, bytes are handed
 * out in pieces limited by buffer, max_read and pace, and a queued failure is returned once. Every
 * member takes lock_, and the accessors return copies for the tests. Free helpers build and decode
 * the SAT and MFE fixture frames.
 */
#include "scripted_device.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

namespace tavik::testing {
namespace {

using kovo_base::IoError;
using kovo_base::IoKind;
using kovo_base::connection::Handle;
using kovo_base::connection::TransferResult;

// Each instance takes the next id and records "open N" when built and "close N" when destroyed, so
// events() shows every connection's lifetime; it keeps a reference, so the device must outlive it.
class ScriptedUsb final : public kovo_base::connection::UsbTransport {
 public:
  explicit ScriptedUsb(ScriptedDevice& device) : device_(device), id_(device.next_id()) {
    device_.record(fmt::format("open {}", id_));
  }
  ~ScriptedUsb() override { device_.record(fmt::format("close {}", id_)); }
  TransferResult write(std::span<const std::uint8_t> bytes) override { return device_.write(bytes); }
  TransferResult read(std::span<std::uint8_t> buffer) override { return device_.read(buffer); }
  // Never fails; the device records the setting and uses it for later reads.
  std::expected<void, IoError> set_read_timeout(std::uint64_t s, std::uint32_t ns) override {
    device_.set_timeout(s, ns);
    return {};
  }
  std::size_t read_granularity() const override { return device_.read_granularity(); }
  std::string debug() const override { return fmt::format("Scripted {}", id_); }

 private:
  ScriptedDevice& device_;
  int id_;
};

// Same as ScriptedUsb, plus a socket receive time-out, which is recorded as an event, and single
// raw receives taken from their own queue.
class ScriptedTcp final : public kovo_base::connection::TcpTransport {
 public:
  explicit ScriptedTcp(ScriptedDevice& device) : device_(device), id_(device.next_id()) {
    device_.record(fmt::format("open {}", id_));
  }
  ~ScriptedTcp() override { device_.record(fmt::format("close {}", id_)); }
  TransferResult write(std::span<const std::uint8_t> bytes) override { return device_.write(bytes); }
  TransferResult read(std::span<std::uint8_t> buffer) override { return device_.read(buffer); }
  std::expected<void, IoError> set_read_timeout(std::uint64_t s, std::uint32_t ns) override {
    device_.set_timeout(s, ns);
    return {};
  }
  std::expected<void, IoError> set_socket_receive_timeout(std::optional<std::chrono::nanoseconds> timeout) override {
    // Logged in events, not in read_timeouts, as a count of nanoseconds or as cleared.
    device_.record(timeout ? fmt::format("socket timeout {}ns", timeout->count()) : "socket timeout cleared");
    return {};
  }
  std::expected<std::size_t, IoError> receive_raw_byte() override { return device_.raw_receive(); }
  std::size_t read_granularity() const override { return device_.read_granularity(); }
  std::string debug() const override { return fmt::format("Scripted {}", id_); }

 private:
  ScriptedDevice& device_;
  int id_;
};

// Length of the complete frame at the start of bytes, or nothing while it is
// still incomplete.
std::optional<std::size_t> complete_frame_length(const codec::Bytes& bytes) {
  // The frame is found by text search, so the header must spell "version:1.0" and three CRLFs at
  // its end.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  constexpr std::string_view end_of_header = "version:1.0\r\n\r\n\r\n";
  const auto header_end = text.find(end_of_header);
  const auto size_at = text.find("content-size:");
  if (header_end == std::string_view::npos || size_at == std::string_view::npos) return std::nullopt;
  // "content-size:" is 13 characters; stoull reads the digits after it and stops at the "\r", e.g.
  // "content-size:13\r\n" gives 13. It throws if no digit follows.
  const std::size_t body_size = std::stoull(std::string(text.substr(size_at + 13, 20)));
  // Offset of the end marker, plus the marker's 17 bytes, plus the body, e.g. 100 + 17 + 13 = 130.
  const std::size_t total = header_end + end_of_header.size() + body_size;
  // A partial frame stays in inbox_ until later writes complete it.
  if (bytes.size() < total) return std::nullopt;
  return total;
}

}  // namespace

// Read steps and write failures both use this type, so a test can script a USB error on either
// side.
TransferError usb_failure(kovo_base::UsbErrorKind kind) { return TransferError::from_usb(kind); }
// What read returns once its time-out is used up.
TransferError timed_out() { return usb_failure(kovo_base::UsbErrorKind::Timeout); }

ScriptedDevice::ScriptedDevice(Responder responder) : responder_(std::move(responder)) {}

// Each open builds a new transport, and so draws a new id and an "open" event.
Handle ScriptedDevice::open_usb() { return Handle::usb(std::make_unique<ScriptedUsb>(*this)); }
Handle ScriptedDevice::open_tcp() { return Handle::tcp(std::make_unique<ScriptedTcp>(*this)); }

void ScriptedDevice::queue(ReadStep step) {
  std::lock_guard lock(lock_);
  pending_.push_back(std::move(step));
}

void ScriptedDevice::set_max_read(std::size_t bytes) {
  std::lock_guard lock(lock_);
  max_read_ = bytes;
}

void ScriptedDevice::set_read_granularity(std::size_t bytes) {
  std::lock_guard lock(lock_);
  granularity_ = bytes;
}

std::size_t ScriptedDevice::read_granularity() const {
  std::lock_guard lock(lock_);
  return granularity_;
}

// Bytes per second used by read; zero turns pacing off.
void ScriptedDevice::set_pace(std::uint64_t bytes_per_second) {
  std::lock_guard lock(lock_);
  pace_ = bytes_per_second;
}

std::vector<std::size_t> ScriptedDevice::read_sizes() const {
  std::lock_guard lock(lock_);
  return read_sizes_;
}

std::chrono::steady_clock::time_point ScriptedDevice::now() const {
  std::lock_guard lock(lock_);
  return now_;
}

// The lambda captures this, so the returned clock must not outlive the device.
std::function<std::chrono::steady_clock::time_point()> ScriptedDevice::clock() {
  return [this] { return now(); };
}

void ScriptedDevice::set_max_write(std::size_t bytes) {
  std::lock_guard lock(lock_);
  max_write_ = bytes;
}

void ScriptedDevice::queue_write_failure(TransferError failure) {
  std::lock_guard lock(lock_);
  write_failures_.push_back(std::move(failure));
}

void ScriptedDevice::queue_raw_receive(std::expected<std::size_t, IoError> result) {
  std::lock_guard lock(lock_);
  raw_receives_.push_back(std::move(result));
}

std::vector<std::string> ScriptedDevice::events() const {
  std::lock_guard lock(lock_);
  return events_;
}

std::vector<codec::Bytes> ScriptedDevice::requests() const {
  std::lock_guard lock(lock_);
  return requests_;
}

std::vector<std::pair<std::uint64_t, std::uint32_t>> ScriptedDevice::read_timeouts() const {
  std::lock_guard lock(lock_);
  return timeouts_;
}

std::size_t ScriptedDevice::reads() const {
  std::lock_guard lock(lock_);
  return reads_;
}

// A queued failure is used up before any byte is taken, so the failed write leaves inbox_
// unchanged.
TransferResult ScriptedDevice::write(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(lock_);
  if (!write_failures_.empty()) {
    TransferError failure = write_failures_.front();
    write_failures_.pop_front();
    return std::unexpected(std::move(failure));
  }
  // With max_write_ 0 nothing is taken and 0 is returned.
  const std::size_t taken = std::min(bytes.size(), max_write_);
  inbox_.insert(inbox_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
  // One write can complete several frames; each gets its own answers, queued behind those already
  // pending.
  while (auto length = complete_frame_length(inbox_)) {
    codec::Bytes request(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(*length));
    inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(*length));
    // Without a responder a request is still recorded but gets no answer.
    if (responder_) {
      for (auto& step : responder_(request)) pending_.push_back(std::move(step));
    }
    requests_.push_back(std::move(request));
  }
  return taken;
}

TransferResult ScriptedDevice::read(std::span<std::uint8_t> buffer) {
  std::lock_guard lock(lock_);
  // Counts and sizes cover every call, including reads that time out.
  ++reads_;
  read_sizes_.push_back(buffer.size());
  // A read waits at most its time-out (none: as long as it takes).
  const auto limit = timeout_ == std::chrono::nanoseconds::zero() ? std::chrono::nanoseconds::max() : timeout_;
  std::chrono::nanoseconds waited{0};
  while (!pending_.empty()) {
    auto* wait = std::get_if<Wait>(&pending_.front());
    if (wait == nullptr) break;
    // A wait longer than the budget left uses up the budget and times out, keeping the rest: a 3 s
    // wait under a 2 s limit times out and leaves 1 s for the next read.
    if (wait->time > limit - waited) {
      wait->time -= limit - waited;
      now_ += limit - waited;
      return std::unexpected(timed_out());
    }
    waited += wait->time;
    now_ += wait->time;
    pending_.pop_front();
  }
  // With a time-out set, the clock runs to its end first; with none, the read fails at once.
  if (pending_.empty()) {
    if (timeout_ != std::chrono::nanoseconds::zero()) now_ += timeout_ - waited;
    return std::unexpected(timed_out());
  }
  ReadStep& step = pending_.front();
  if (auto* bytes = std::get_if<codec::Bytes>(&step)) {
    // The smallest of what was asked for, what the step still holds, and max_read_.
    std::size_t count = std::min({buffer.size(), bytes->size(), max_read_});
    // At its pace, a read moves what arrives within its time-out.
    if (pace_ != 0 && timeout_ != std::chrono::nanoseconds::zero()) {
      // What arrives within the time-out, but at least one byte: 0.1 s at 1000 B/s gives 100
      // bytes.
      const auto within = static_cast<std::uint64_t>(std::chrono::duration<double>(timeout_).count() * double(pace_));
      count = std::min<std::size_t>(count, std::max<std::uint64_t>(1, within));
    }
    std::memcpy(buffer.data(), bytes->data(), count);
    bytes->erase(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(count));
    // A step only partly read stays at the front, and the next read continues it.
    if (bytes->empty()) pending_.pop_front();
    // The clock moves by the transfer time: 500 bytes at 1000 B/s add 0.5 s.
    if (pace_ != 0) now_ += std::chrono::nanoseconds(count * 1'000'000'000ull / pace_);
    return count;
  }
  // A scripted failure is removed once returned, so it is reported only once.
  if (auto* failure = std::get_if<TransferError>(&step)) {
    TransferError copy = *failure;
    pending_.pop_front();
    return std::unexpected(std::move(copy));
  }
  // Any other step, such as EndOfStream, is used up and reads as zero bytes.
  pending_.pop_front();
  return 0;
}

// Every setting is kept in order for read_timeouts; a total of zero means read waits without
// limit.
void ScriptedDevice::set_timeout(std::uint64_t seconds, std::uint32_t nanos) {
  std::lock_guard lock(lock_);
  timeouts_.emplace_back(seconds, nanos);
  timeout_ = std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos);
}

std::expected<std::size_t, IoError> ScriptedDevice::raw_receive() {
  std::lock_guard lock(lock_);
  // An empty queue reports WouldBlock, as a socket with no waiting data would.
  if (raw_receives_.empty()) return std::unexpected(IoError::custom(IoKind::WouldBlock, "Resource temporarily unavailable"));
  auto result = raw_receives_.front();
  raw_receives_.pop_front();
  return result;
}

void ScriptedDevice::record(std::string event) {
  std::lock_guard lock(lock_);
  events_.push_back(std::move(event));
}

// With fresh connections on, opening a connection discards queued answers and any partial request,
// as a freshly started module would. Ids count from 1.
int ScriptedDevice::next_id() {
  std::lock_guard lock(lock_);
  if (fresh_connections_) {
    pending_.clear();
    inbox_.clear();
  }
  return ++opened_;
}

void ScriptedDevice::set_fresh_connections(bool fresh) {
  std::lock_guard lock(lock_);
  fresh_connections_ = fresh;
}

// The frame is marked as coming from the application, as an answer would; an encoding failure
// throws, so a bad fixture stops the test.
codec::Bytes sat_frame(std::int32_t session, std::vector<std::string> contents, codec::SatFunction code,
                       bool compress) {
  auto frame = codec::sat::encode_frame({code, codec::Source::Application, {session, std::move(contents)}}, compress);
  if (!frame) throw std::runtime_error("cannot encode the SAT fixture");
  return *frame;
}

codec::Bytes mfe_frame(std::optional<std::int32_t> session, std::vector<std::string> contents,
                       codec::MfeMessageType code) {
  auto frame = codec::mfe::encode_frame({code, codec::Source::Application, {session, std::move(contents)}}, false);
  if (!frame) throw std::runtime_error("cannot encode the MFE fixture");
  return *frame;
}

// Writes the header text directly with any code and body, and a crc16 check word that matches the
// body, for frames the encoder would not produce.
codec::Bytes raw_sat_frame(std::string_view body, std::string_view code) {
  const codec::ByteView body_bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
  const std::string text = fmt::format(
      "smx\r\ncode:{}\r\ncontent-size:{}\r\ncontent-type:octet-stream\r\nedc-type:crc16-ccitt\r\n"
      "edc-word:{}\r\nsource:6\r\nversion:1.0\r\n\r\n\r\n{}",
      code, body.size(), codec::crc16(body_bytes), body);
  return codec::Bytes(text.begin(), text.end());
}

codec::Bytes concat(std::initializer_list<codec::Bytes> parts) {
  codec::Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Throws when the header or the body does not decode, so a malformed request fails the test.
codec::SatBody decode_sat(const codec::Bytes& frame) {
  auto parsed = codec::sat::parse_frame_header(frame);
  if (!parsed) throw std::runtime_error("not a SAT frame header");
  auto body = codec::sat::decode_frame_body(parsed->header, parsed->rest);
  if (!body) throw std::runtime_error("not a SAT frame body");
  return *body;
}

codec::MfeBody decode_mfe(const codec::Bytes& frame) {
  auto parsed = codec::mfe::parse_frame_header(frame);
  if (!parsed) throw std::runtime_error("not an MFE frame header");
  auto body = codec::mfe::decode_frame_body(parsed->header, parsed->rest);
  if (!body) throw std::runtime_error("not an MFE frame body");
  return *body;
}

// Answers each request under its own code and session number with the same fixed fields; a request
// that is not a SAT frame throws from decode_sat.
ScriptedDevice::Responder echo_session(std::vector<std::string> contents) {
  return [contents](const codec::Bytes& request) -> std::vector<ReadStep> {
    const auto body = decode_sat(request);
    return {sat_frame(body.fields.num_session, contents, body.code)};
  };
}

}  // namespace tavik::testing
