#pragma once
// The bytes of the frames of one exchange, read from the handle: a header
// put together from as many reads as it takes, then reads sized to what the
// frame still lacks, every read within the exchange's bounds.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "codec/frame.h"
#include "kovo_base/connection/exchange_bounds.h"
#include "kovo_base/connection/handle.h"
#include "kovo_base/connection_error.h"

namespace tavik::kovo_base::connection::detail {

// The longest header accepted. Over a stream (TCP) a header is read in
// reads of this size; over USB one packet at a time, so that every transfer
// completes as soon as its packet arrives.
inline constexpr std::size_t max_header_bytes = 512;

// The most one read of a body asks for. A high-speed bulk endpoint moves
// about 40 MB/s, so a 1 MiB transfer takes some 25 ms and the cost of each
// transfer is lost in it; a body never holds more than one read's worth of
// room beyond its own bytes.
inline constexpr std::size_t max_read_bytes = std::size_t{1} << 20;

// The decoder refuses any larger body, so a header that declares more is not
// believed and nothing of it is read: a garbled or hostile size cannot make
// the exchange read and buffer without end.
inline constexpr std::uint64_t max_content_size = codec::max_transmitted_body_bytes;

// Whether bytes begin with (a prefix of) the frame's opening "smx\r\n". Only
// such bytes are carried over to the next frame; padding is dropped.
bool starts_like_a_frame(codec::ByteView bytes);

class FrameStream {
 public:
  // timeout_seconds: T, the bound of every read. The exchange's own clock
  // starts at the first read.
  FrameStream(Handle& handle, std::uint64_t timeout_seconds, ExchangeBounds bounds);

  // Reads until the bytes held begin with a whole header, or cannot: past
  // max_header_bytes, at the end of the stream, or at once for bytes that
  // cannot begin a frame (the parse then tells what is wrong). A module or a
  // TLS stack may write a header in pieces, and a frame that follows a stale
  // one may begin in the same read.
  Result<void> read_header();
  // What a header is parsed from: the first max_header_bytes held at most.
  codec::ByteView header_bytes() const;
  // The parsed header took header_size bytes and announces content_size
  // more: reads until the whole frame is held, each read asking for what is
  // missing rounded up to the transport's granularity.
  Result<void> read_frame(std::size_t header_size, std::uint64_t content_size);
  // The frame's body and any bytes that arrived behind it.
  codec::ByteView body() const;
  // Whether bytes held behind the frame begin another one.
  bool holds_next_frame() const;
  // Drops the frame; bytes behind it that begin another are kept for it.
  void next_frame();

 private:
  using Clock = std::chrono::steady_clock;

  Clock::time_point now() const;
  std::chrono::nanoseconds allowance() const;
  Result<void> bound_next_read();
  // One read of up to `bytes` appended to what is held; the count read.
  Result<std::size_t> read(std::size_t bytes);
  std::size_t body_read_size(std::size_t missing) const;
  codec::ByteView held() const { return codec::ByteView(buffer_.data(), filled_); }

  Handle& handle_;
  std::uint64_t timeout_seconds_;
  ExchangeBounds bounds_;
  std::size_t granularity_;
  std::optional<Clock::time_point> started_;
  std::uint64_t frames_ = 0;
  std::uint64_t announced_bytes_ = 0;
  // Held bytes are buffer_[0, filled_); the room behind them is kept, so
  // that every byte of a frame is zeroed once, however many reads it takes.
  codec::Bytes buffer_;
  std::size_t filled_ = 0;
  std::size_t header_size_ = 0;
  std::size_t frame_end_ = 0;
};

}  // namespace tavik::kovo_base::connection::detail
