#pragma once
// Reading a module's UDP beacon: one whole MFE frame whose body begins with
// the module's serial number, followed by the name of its model.
#include <optional>
#include <string>

#include "codec/frame.h"

namespace tavik::kovo_base::tcp {

struct Beacon {
  std::string serial;  // at least six characters, zero-padded after any sign
  std::string model;   // the first field after the number, as sent; empty when there is none
  friend bool operator==(const Beacon&, const Beacon&) = default;
};

// The beacon in the datagram, or nothing when it is none. Frames that do not
// decode are logged at Error level.
std::optional<Beacon> parse_beacon(codec::ByteView datagram);

}  // namespace tavik::kovo_base::tcp
