/*
 * Renders SAT and MFE bodies, sent and received, as one-line debug texts showing code, source,
 * session number and each content quoted and escaped. render builds the line for every overload.
 * Contents come either from a vector of strings, where masked positions show masked_text, or
 * straight from a received FieldText split on "|". Quoting a long content stops with "..." once
 * the shutdown signal is raised.
 */
#include <algorithm>

#include <fmt/format.h>

#include "base/shutdown_signal.h"
#include "codec/debug_masked.h"
#include "codec/frame.h"
#include "codec/received_body.h"

namespace tavik::codec {
namespace {

// A text in double quotes with the usual escapes; other control characters
// as \u{..}. A large text (a sale at debug level) is rendered a slice at a
// time, and cut short with "..." once the library is being released.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The signal is checked only at slice boundaries past the first, so a text shorter than one
    // slice is rendered whole, and the closing quote still follows the ellipsis.
    if (i % kovo_base::shutdown_check_slice == 0 && i > 0 && kovo_base::shutdown_signalled()) {
      out += "...";
      break;
    }
    const char c = text[i];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          // Bytes from 0x80 up are copied unchanged, so multibyte UTF-8 text stays readable.
          out += c;
        }
    }
  }
  out += '"';
}

// A linear search over the positions for each content; positions at or past the number of contents
// never match.
bool listed(std::span<const std::size_t> positions, std::size_t i) {
  return std::find(positions.begin(), positions.end(), i) != positions.end();
}

std::string contents_list(const std::vector<std::string>& contents, std::span<const std::size_t> masked = {}) {
  std::string out = "[";
  for (std::size_t i = 0; i < contents.size(); ++i) {
    if (i > 0) out += ", ";
    if (listed(masked, i)) {
      out += masked_text;
    } else {
      append_quoted(out, contents[i]);
    }
  }
  out += ']';
  return out;
}

// Straight from the received text, without a string per field.
std::string contents_list(const FieldText& contents) {
  std::string out = "[";
  // An empty FieldText renders as []. Otherwise a text with no bar is a single field, and a
  // trailing bar yields a final empty field "".
  if (!contents.empty()) {
    std::string_view rest = contents.joined();
    for (bool first = true;; first = false) {
      if (!first) out += ", ";
      const std::size_t bar = rest.find('|');
      append_quoted(out, rest.substr(0, bar));
      // With npos, substr took the rest of the text as the last field, so the loop ends here.
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
  }
  out += ']';
  return out;
}

std::string session_text(std::int32_t number) { return fmt::format("{}", number); }
// Only MFE bodies may lack a session number, shown as None; SAT numbers print bare.
std::string session_text(const std::optional<std::int32_t>& number) {
  return number ? fmt::format("Some({})", *number) : std::string("None");
}

// Values outside an enumeration still show, as their number.
template <class Enum>
std::string enum_name(Enum value) {
  const auto name = name_of(value);
  // An empty name from name_of stands for a value outside the enumeration.
  return name.empty() ? fmt::format("{}", static_cast<unsigned>(value)) : std::string(name);
}

template <class Body, class... Masked>
std::string render(const Body& body, Masked... masked) {
  // The masked pack forwards zero or one span, so only the vector overload of contents_list sees a
  // mask.
  return fmt::format("Body {{ code: {}, source: {}, fields: Fields {{ num_session: {}, contents: {} }} }}",
                     enum_name(body.code), enum_name(body.source), session_text(body.fields.num_session),
                     contents_list(body.fields.contents, masked...));
}

}  // namespace

std::string debug_string(const SatBody& body) { return render(body); }
std::string debug_string(const MfeBody& body) { return render(body); }
std::string debug_string(const SatBody& body, std::span<const std::size_t> masked) { return render(body, masked); }
std::string debug_string(const MfeBody& body, std::span<const std::size_t> masked) { return render(body, masked); }
std::string debug_string(const ReceivedSatBody& body) { return render(body); }
std::string debug_string(const ReceivedMfeBody& body) { return render(body); }

}  // namespace tavik::codec
