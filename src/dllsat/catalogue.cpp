#include "dllsat/catalogue.h"

#include <array>
#include <cstddef>

namespace tavik::dllsat {
namespace {

using codec::SatFunction;

// The catalogue is the codec's list of SAT functions, in code order.
constexpr auto entries = [] {
  std::array<SatFunctionEntry, codec::sat_functions.size()> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& function = codec::sat_functions[i];
    rows[i] = {function.code, function.name, function.wait_seconds};
  }
  return rows;
}();

}  // namespace

std::span<const SatFunctionEntry> sat_catalogue() { return entries; }

const SatFunctionEntry& catalogue_entry(SatFunction function) {
  // Only a cast can make a code outside the enumeration; never read past the table.
  const auto index = static_cast<std::size_t>(function);
  return index < entries.size() ? entries[index] : entries[0];
}

std::uint64_t response_timeout(SatFunction function) { return catalogue_entry(function).wait_seconds; }

std::string_view function_name(SatFunction function) { return catalogue_entry(function).name; }

}  // namespace tavik::dllsat
