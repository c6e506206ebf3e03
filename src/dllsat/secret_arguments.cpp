#include "dllsat/secret_arguments.h"

#include <array>

namespace tavik::dllsat {

namespace {
constexpr std::array<std::size_t, 0> none{};
constexpr std::array<std::size_t, 1> first{0};
// AtivarSAT: subComando, codigoDeAtivacao, CNPJ, cUF.
constexpr std::array<std::size_t, 1> second{1};
// TrocarCodigoDeAtivacao: codigoDeAtivacao, opcao, novoCodigo, confNovoCodigo.
constexpr std::array<std::size_t, 3> code_change{0, 2, 3};
}  // namespace

std::span<const std::size_t> secret_argument_positions(codec::SatFunction function) {
  using codec::SatFunction;
  switch (function) {
    case SatFunction::ConsultarSAT: return none;
    case SatFunction::AtivarSAT: return second;
    case SatFunction::TrocarCodigoDeAtivacao: return code_change;
    // Every other function takes the activation code first.
    default: return first;
  }
}

}  // namespace tavik::dllsat
