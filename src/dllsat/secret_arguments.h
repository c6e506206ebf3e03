#pragma once
// Which arguments of each SAT function are secrets: the activation code
// (or, for TrocarCodigoDeAtivacao with opcao 2, the emergency code) and the
// new code with its confirmation. Anyone who reads them can drive the
// module, so the "Sending" log line shows them masked.
#include <cstddef>
#include <span>

#include "codec/frame.h"

namespace tavik::dllsat {

// Positions in the request's contents, in order.
std::span<const std::size_t> secret_argument_positions(codec::SatFunction function);

}  // namespace tavik::dllsat
