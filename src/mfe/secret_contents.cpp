/*
 * Names which contents of an MFE request are masked in the debug log. Two kinds mask the content
 * at position 0; every other kind gets an empty span, so nothing is masked.
 */
#include "mfe/secret_contents.h"

#include <array>

namespace tavik::mfe {

namespace {
constexpr std::array<std::size_t, 0> none{};
constexpr std::array<std::size_t, 1> first{0};
}  // namespace

std::span<const std::size_t> secret_content_positions(codec::MfeMessageType kind) {
  using codec::MfeMessageType;
  switch (kind) {
    case MfeMessageType::ConsultarStatusOperacionalMFE:
    case MfeMessageType::ConfigurarInterfaceDeRedeMFE: return first;
    default: return none;
  }
}

}  // namespace tavik::mfe
