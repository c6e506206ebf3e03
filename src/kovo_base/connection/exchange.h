#pragma once
// One request written, frames read until the one that answers it arrives.
// Generic over the message kind (SAT or MFE), which supplies its codec, its
// per-read time-out and its matching rule through an adapter:
//
//   struct Adapter {
//     using Body = ...; using Header = ...;
//     using Response = ...;  // optional: what decode gives, else Body
//     static Result<codec::Bytes> encode(const Body&);
//     static Result<codec::ParsedHeader<Header>> parse_header(codec::ByteView);
//     static Result<Response> decode(const Header&, codec::ByteView);
//     static std::uint64_t response_timeout(const Body& request);  // seconds
//     static bool is_response_to(const Body& request, const Response& response);
//     static std::string debug(const Response&);
//   };
#include <cstdint>
#include <utility>

#include "codec/frame.h"
#include "kovo_base/connection/connection_slot.h"
#include "kovo_base/connection/exchange_bounds.h"
#include "kovo_base/connection/frame_stream.h"
#include "kovo_base/connection_error.h"
#include "log/log.h"

namespace tavik::kovo_base::connection {

namespace detail {
inline constexpr std::string_view exchange_target = "kovo_base::connection";

// Writes the frame with its log lines.
Result<void> write_frame(Handle& handle, codec::ByteView frame);
}  // namespace detail

template <class Adapter>
struct ResponseOf {
  using type = typename Adapter::Body;
};
template <class Adapter>
  requires requires { typename Adapter::Response; }
struct ResponseOf<Adapter> {
  using type = typename Adapter::Response;
};

// Every failure after the request was encoded leaves the byte stream in an
// unknown state (a request cut off, the rest of an answer still to come, a
// late answer on its way), so it marks the connection spent: it is closed
// at release and the next call opens a new one. A fault then hits only the
// call it happened in.
template <class Adapter>
Result<typename ResponseOf<Adapter>::type> send_and_receive(ConnectionGuard& guard, const typename Adapter::Body& request) {
  Handle& handle = guard.handle();
  auto frame = Adapter::encode(request);
  if (!frame) return std::unexpected(std::move(frame.error()));
  const auto spent = [&guard](ConnectionError error) {
    guard.mark_spent();
    return std::unexpected(std::move(error));
  };
  const std::uint64_t timeout = Adapter::response_timeout(request);
  // A TCP handle runs its TLS handshake inside the first write; the waiting
  // time bounds it, or a module that never answers would hold the caller.
  if (handle.kind() == HandleKind::Tcp) {
    if (auto set = handle.set_read_timeout(timeout, 0); !set) return spent(ConnectionError::io(set.error()));
  }
  if (auto written = detail::write_frame(handle, *frame); !written) return spent(std::move(written.error()));

  detail::FrameStream stream(handle, timeout, exchange_bounds());
  for (;;) {
    if (auto read = stream.read_header(); !read) return spent(std::move(read.error()));
    auto parsed = Adapter::parse_header(stream.header_bytes());
    if (!parsed) return spent(std::move(parsed.error()));
    const auto header = parsed->header;
    const std::size_t header_size = stream.header_bytes().size() - parsed->rest.size();
    if (auto read = stream.read_frame(header_size, header.content_size); !read) return spent(std::move(read.error()));
    auto response = Adapter::decode(header, stream.body());
    if (!response) return spent(std::move(response.error()));
    if (Adapter::is_response_to(request, *response)) {
      // Part of a frame behind the answer was read with it; the rest would
      // be the next exchange's first bytes.
      if (stream.holds_next_frame()) guard.mark_spent();
      return std::move(*response);
    }
    LOG_TRACE(detail::exchange_target, "Rejecting response of another request: {}", Adapter::debug(*response));
    // The answer often arrives right behind a stale frame in the same read:
    // what begins another frame is kept rather than thrown away with it.
    stream.next_frame();
  }
}

}  // namespace tavik::kovo_base::connection
