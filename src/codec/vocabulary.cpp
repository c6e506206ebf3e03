/*
 * Turns the codec's enumerations into wire text and back. A source or command code is named by the
 * row at its numeric position in a table, so each table's order must follow the enumeration's
 * values. The reverse lookups compare text exactly and give nothing for text they don't know. SAT
 * and MFE differ only in which source digits and command names they accept.
 */
#include "codec/vocabulary.h"

#include <array>
#include <cstddef>

namespace tavik::codec {
namespace {

constexpr std::array<std::string_view, 3> kSourceNames = {"Lib", "Application", "Broadcast"};
// Lib, Application and Broadcast give "3", "6" and "5", the digits the parsers below map back.
constexpr std::array<std::string_view, 3> kSourceDigits = {"3", "6", "5"};

template <std::size_t N>
std::string_view name_at(const std::array<std::string_view, N>& names, std::size_t index) {
  return index < N ? names[index] : std::string_view{};
}

// A code outside the enumeration (only a cast makes one) has no name.
template <class Rows>
std::string_view command_name(const Rows& rows, std::size_t index) {
  return index < rows.size() ? rows[index].name : std::string_view{};
}

template <class Rows>
auto find_command(const Rows& rows, std::string_view text) -> std::optional<decltype(rows[0].code)> {
  for (const auto& row : rows) {
    // The first row with an equal name wins.
    if (row.name == text) return row.code;
  }
  return std::nullopt;
}

}  // namespace

std::string_view name_of(Source source) { return name_at(kSourceNames, static_cast<std::size_t>(source)); }
std::string_view name_of(SatFunction code) { return command_name(sat_functions, static_cast<std::size_t>(code)); }
std::string_view name_of(MfeMessageType code) {
  return command_name(mfe_messages, static_cast<std::size_t>(code));
}

namespace detail {

std::string_view source_digit(Source source) { return name_at(kSourceDigits, static_cast<std::size_t>(source)); }

std::optional<Source> sat_source_from_digit(std::string_view text) {
  if (text == "3") return Source::Lib;
  if (text == "6") return Source::Application;
  return std::nullopt;
}

std::optional<Source> mfe_source_from_digit(std::string_view text) {
  // Only MFE accepts "5"; SAT stops at "3" and "6".
  if (text == "5") return Source::Broadcast;
  return sat_source_from_digit(text);
}

std::optional<SatFunction> sat_function_from_name(std::string_view text) {
  if (text == "TrocarCodigoAtivacao") return SatFunction::TrocarCodigoDeAtivacao;
  return find_command(sat_functions, text);
}

std::optional<MfeMessageType> mfe_message_type_from_name(std::string_view text) {
  return find_command(mfe_messages, text);
}

}  // namespace detail
}  // namespace tavik::codec
