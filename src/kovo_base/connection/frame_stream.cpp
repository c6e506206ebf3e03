#include "kovo_base/connection/frame_stream.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "log/log.h"

namespace tavik::kovo_base::connection::detail {
namespace {

constexpr std::string_view exchange_target = "kovo_base::connection";

// Both variants end the header with the version line and two empty lines
// (empty lines alone may also appear inside a header).
bool holds_whole_header(codec::ByteView bytes) {
  static constexpr std::string_view end_of_header = "version:1.0\r\n\r\n\r\n";
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), max_header_bytes));
  return text.find(end_of_header) != std::string_view::npos;
}

ConnectionError end_of_stream_in_frame() {
  return ConnectionError::io(IoError::custom(IoKind::UnexpectedEof, "end of stream in the middle of a frame"));
}

ConnectionError exchange_timed_out() {
  return ConnectionError::io(IoError::custom(IoKind::TimedOut, "the answer did not arrive within the exchange's bound"));
}

}  // namespace

bool starts_like_a_frame(codec::ByteView bytes) {
  static constexpr std::string_view opening = "smx\r\n";
  if (bytes.empty()) return false;
  const std::size_t n = std::min(bytes.size(), opening.size());
  return std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), opening.begin());
}

FrameStream::FrameStream(Handle& handle, std::uint64_t timeout_seconds, ExchangeBounds bounds)
    : handle_(handle),
      timeout_seconds_(timeout_seconds),
      bounds_(std::move(bounds)),
      granularity_(std::max<std::size_t>(1, handle.read_granularity())) {}

FrameStream::Clock::time_point FrameStream::now() const { return bounds_.now ? bounds_.now() : Clock::now(); }

std::chrono::nanoseconds FrameStream::allowance() const {
  using std::chrono::nanoseconds;
  const std::uint64_t rate = std::max<std::uint64_t>(1, bounds_.min_bytes_per_second);
  const auto for_bytes = [rate](std::uint64_t bytes) {
    // Whole seconds and the rest apart, so that no product overflows.
    return std::chrono::seconds(bytes / rate) + nanoseconds((bytes % rate) * 1'000'000'000 / rate);
  };
  const auto most = bounds_.frame_allowance + for_bytes(bounds_.max_allowed_bytes);
  const auto frames = bounds_.frame_allowance * static_cast<std::int64_t>(std::min<std::uint64_t>(frames_, 1u << 20));
  return std::min<nanoseconds>(frames + for_bytes(std::min(announced_bytes_, bounds_.max_allowed_bytes)), most);
}

// Every read waits at most T, and never past the exchange's deadline: T from
// the first read, plus the allowance of the frames announced so far.
Result<void> FrameStream::bound_next_read() {
  const auto at = now();
  if (!started_) started_ = at;
  const auto timeout = std::chrono::seconds(timeout_seconds_);
  const auto left = *started_ + timeout + allowance() - at;
  if (left <= Clock::duration::zero()) return std::unexpected(exchange_timed_out());
  std::expected<void, IoError> set;
  if (left >= timeout) {
    set = handle_.set_read_timeout(timeout_seconds_, 0);
  } else {
    const auto millis = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    set = handle_.set_read_timeout(static_cast<std::uint64_t>(millis / 1000),
                                   static_cast<std::uint32_t>(millis % 1000) * 1'000'000u);
  }
  if (!set) return std::unexpected(ConnectionError::io(set.error()));
  return {};
}

Result<std::size_t> FrameStream::read(std::size_t bytes) {
  if (auto bounded = bound_next_read(); !bounded) return std::unexpected(std::move(bounded.error()));
  if (buffer_.size() < filled_ + bytes) buffer_.resize(filled_ + bytes);
  auto got = handle_.read(std::span(buffer_).subspan(filled_, bytes));
  if (!got) return std::unexpected(ConnectionError::io(std::move(got.error().io)));
  const std::size_t count = std::min(*got, bytes);
  LOG_TRACE(exchange_target, "{} bytes consumed from device", count);
  filled_ += count;
  return count;
}

Result<void> FrameStream::read_header() {
  // A transport with packets (USB) completes a transfer at a short packet or
  // when its buffer is full; asking for one packet at a time never waits for
  // a zero-length packet that a device may not send.
  const std::size_t piece = granularity_ > 1 ? granularity_ : max_header_bytes;
  if (filled_ == 0) {
    if (auto first = read(piece); !first) return std::unexpected(std::move(first.error()));
  }
  while (filled_ < max_header_bytes && starts_like_a_frame(held()) && !holds_whole_header(held())) {
    auto more = read(piece);
    if (!more) return std::unexpected(std::move(more.error()));
    if (*more == 0) break;  // the parse reports what is missing
  }
  return {};
}

codec::ByteView FrameStream::header_bytes() const { return held().first(std::min(filled_, max_header_bytes)); }

std::size_t FrameStream::body_read_size(std::size_t missing) const {
  // A packet larger than the room left in a transfer would overflow it, so
  // USB reads are whole packets; the frame's last packet then completes the
  // transfer even when it is full and no zero-length packet follows.
  const std::size_t rounded = (missing + granularity_ - 1) / granularity_ * granularity_;
  const std::size_t most = std::max(granularity_, max_read_bytes / granularity_ * granularity_);
  return std::min(rounded, most);
}

Result<void> FrameStream::read_frame(std::size_t header_size, std::uint64_t content_size) {
  if (content_size > max_content_size) return std::unexpected(ConnectionError::protocol());
  ++frames_;
  announced_bytes_ += header_size + content_size;
  header_size_ = header_size;
  frame_end_ = header_size + static_cast<std::size_t>(content_size);
  while (filled_ < frame_end_) {
    auto more = read(body_read_size(frame_end_ - filled_));
    if (!more) return std::unexpected(std::move(more.error()));
    if (*more == 0) return std::unexpected(end_of_stream_in_frame());
  }
  return {};
}

codec::ByteView FrameStream::body() const { return held().subspan(header_size_); }

bool FrameStream::holds_next_frame() const { return starts_like_a_frame(held().subspan(frame_end_)); }

void FrameStream::next_frame() {
  const auto behind = held().subspan(frame_end_);
  if (starts_like_a_frame(behind)) {
    std::memmove(buffer_.data(), behind.data(), behind.size());
    filled_ = behind.size();
  } else {
    filled_ = 0;
  }
  header_size_ = 0;
  frame_end_ = 0;
}

}  // namespace tavik::kovo_base::connection::detail
