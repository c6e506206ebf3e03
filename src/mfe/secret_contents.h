#pragma once
// Which contents of each MFE request are secrets. ConsultarStatusOperacionalMFE
// and ConfigurarInterfaceDeRedeMFE are the MFE forms of the SAT functions
// ConsultarStatusOperacional and ConfigurarInterfaceDeRede, and answer like
// them, so their first text is taken to be the activation code like theirs;
// the "Sending MFE msg" log line shows it masked.
#include <cstddef>
#include <span>

#include "codec/frame.h"

namespace tavik::mfe {

// Positions in the request's contents, in order.
std::span<const std::size_t> secret_content_positions(codec::MfeMessageType kind);

}  // namespace tavik::mfe
