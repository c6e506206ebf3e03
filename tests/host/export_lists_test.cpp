// The lists of exports agree: the public header's declarations and the
// waiting times its documentation states, the library's lists of SAT
// functions and MFE messages, satcli's table of exports, and the table of
// waiting times in the integrator's guide. Each is read as its reader reads
// it: the header and the guide as text.
#include <cstddef>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "codec/commands.h"
#include "export_table.h"

namespace {

std::string read_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// One export as read from the header's text; wait stays empty when the documentation comment above
// it states no waiting time.
struct Declaration {
  std::string name;
  std::string result;           // the C return type
  std::string parameter_types;  // i = int, s = const char*
  std::string parameter_names;  // separated by single spaces
  std::optional<unsigned> wait;  // "Waiting time: T = N s." in its documentation
};

// Cuts spaces, tabs and newlines at both ends, and returns empty for an item made only of them: "
// int a \n" gives "int a".
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// Every declaration of the header, in order, with the waiting time stated in
// the documentation comment right above it.
std::vector<Declaration> header_declarations(const std::string& header) {
  // The leading newline means only declarations that start a line count. [^)]* also spans
  // newlines, so a parameter list split over several lines is still captured whole.
  static const std::regex declaration(R"(\nTAVIK_API (const char\*|int|void) TAVIK_CALL (\w+)\(([^)]*)\);)");
  static const std::regex parameter(R"((int|const char\*) (\w+))");
  static const std::regex waiting_time(R"(Waiting time: T = ([0-9]+) s\.)");
  std::vector<Declaration> found;
  for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it) {
    const auto& match = *it;
    Declaration d{match[2], match[1], "", "", std::nullopt};
    std::stringstream parameters(match[3]);
    for (std::string item; std::getline(parameters, item, ',');) {
      // Collapsing each run of whitespace to one space lets "const char*\n    name" match the
      // parameter pattern as "const char* name".
      item = std::regex_replace(trimmed(item), std::regex(R"(\s+)"), " ");
      // A list written "(void)" declares no parameters, so its types and names stay empty.
      if (item == "void") continue;
      std::smatch typed;
      if (!std::regex_match(item, typed, parameter)) {
        ADD_FAILURE() << d.name << ": parameter '" << item << "' is neither int nor const char*";
        continue;
      }
      // For "(int a, const char* b)" the types become "is" and the names "a b".
      d.parameter_types += typed[1] == "int" ? 'i' : 's';
      if (!d.parameter_names.empty()) d.parameter_names += ' ';
      d.parameter_names += typed[2];
    }
    const auto position = static_cast<std::size_t>(match.position(0));
    const auto comment = header.rfind("/**", position);
    if (comment != std::string::npos) {
      const std::string doc = header.substr(comment, position - comment);
      std::smatch wait;
      if (std::regex_search(doc, wait, waiting_time)) d.wait = static_cast<unsigned>(std::stoul(wait[1]));
    }
    found.push_back(d);
  }
  return found;
}

// The rows "| `A`, `B` | 20 |" of the guide's table of waiting times.
std::map<std::string, std::vector<unsigned>> guide_waiting_times(const std::string& guide) {
  // A row "| `A`, `B` | 20 |" puts 20 under both A and B. A name listed in two rows gets two
  // entries, which the comparisons against a one-element vector then reject.
  static const std::regex row(R"(\n\| ((?:`\w+`(?:, )?)+) \| ([0-9]+) \|)");
  static const std::regex name(R"(`(\w+)`)");
  std::map<std::string, std::vector<unsigned>> waits;
  for (std::sregex_iterator it(guide.begin(), guide.end(), row), end; it != end; ++it) {
    const std::string names = (*it)[1];
    const auto seconds = static_cast<unsigned>(std::stoul((*it)[2]));
    // The inner loop ends on the outer loop's default-constructed iterator, which, being of the
    // same type, serves as the end for any range.
    for (std::sregex_iterator n(names.begin(), names.end(), name); n != end; ++n) waits[(*n)[1]].push_back(seconds);
  }
  return waits;
}

// A name the guide does not list gives an empty vector, so the comparisons below fail for it
// instead of inserting into the map.
std::vector<unsigned> waits_in(const std::map<std::string, std::vector<unsigned>>& guide, std::string_view name) {
  const auto found = guide.find(std::string(name));
  return found == guide.end() ? std::vector<unsigned>{} : found->second;
}

// Returns the first declaration of that name, pointing into the vector, or null when the header
// does not declare it.
const Declaration* declared(const std::vector<Declaration>& declarations, std::string_view name) {
  for (const auto& d : declarations) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

// The one MFE export that sends nothing: it only records a status.
constexpr std::string_view recorded_locally = "EnviarStatusAC";

class ExportLists : public ::testing::Test {
 protected:
  // Both files are read again for each test. A file that cannot be opened reads as empty text and
  // yields no declarations, which the first test's ASSERT_FALSE reports.
  const std::vector<Declaration> declarations = header_declarations(read_file(TAVIK_PUBLIC_HEADER));
  const std::map<std::string, std::vector<unsigned>> guide = guide_waiting_times(read_file(TAVIK_INTEGRATORS_GUIDE));
};

TEST_F(ExportLists, SatcliCallsExactlyTheHeadersDeclarationsInTheirOrder) {
  ASSERT_FALSE(declarations.empty());
  // Equal sizes plus the row-by-row name check below make satcli's table exactly the header's
  // declarations, in the header's order.
  ASSERT_EQ(satcli::exports.size(), declarations.size());
  for (std::size_t i = 0; i < declarations.size(); ++i) {
    const auto& d = declarations[i];
    const auto& s = satcli::exports[i];
    EXPECT_EQ(s.name, d.name) << "row " << i;
    EXPECT_EQ(s.parameters, d.parameter_types) << d.name;
    EXPECT_EQ(s.parameter_names, d.parameter_names) << d.name;
    // satcli's result letter must be one of those allowed for the C return type: "v" for void, "i"
    // or "f" for int, "t" or "j" for const char*.
    const std::string_view kinds = d.result == "void" ? "v" : d.result == "int" ? "if" : "tj";
    EXPECT_NE(kinds.find(s.result), std::string_view::npos) << d.name << " returns " << d.result;
  }
}

TEST_F(ExportLists, EverySatFunctionIsDeclaredWithItsParametersAndWaitingTime) {
  for (const auto& function : tavik::codec::sat_functions) {
    const Declaration* d = declared(declarations, function.name);
    ASSERT_NE(d, nullptr) << function.name << " is not declared";
    EXPECT_EQ(d->result, "const char*") << function.name;
    EXPECT_EQ(d->parameter_types, function.parameter_types) << function.name;
    EXPECT_EQ(d->parameter_names, function.parameter_names) << function.name;
    // An optional compared with a number fails when the header states no waiting time, as well as
    // when it states another one.
    EXPECT_EQ(d->wait, function.wait_seconds) << function.name << ": the header states another waiting time";
    EXPECT_EQ(waits_in(guide, function.name), std::vector<unsigned>{function.wait_seconds})
        << function.name << " in the guide's table of waiting times";
  }
}

TEST_F(ExportLists, EveryMfeExportIsDeclaredWithItsParametersAndWaitingTime) {
  for (const auto& message : tavik::codec::mfe_messages) {
    const Declaration* d = declared(declarations, message.name);
    // Messages without parameter types have no export, so the header must not declare them at all.
    if (message.parameter_types.empty()) {
      EXPECT_EQ(d, nullptr) << message.name << " has no export";
      continue;
    }
    ASSERT_NE(d, nullptr) << message.name << " is not declared";
    EXPECT_EQ(d->result, "const char*") << message.name;
    EXPECT_EQ(d->parameter_types, message.parameter_types) << message.name;
    EXPECT_EQ(d->parameter_names, message.parameter_names) << message.name;
    // EnviarStatusAC is declared like the others but sends nothing, so neither the header nor the
    // guide may give it a waiting time.
    if (message.name == recorded_locally) {
      EXPECT_EQ(d->wait, std::nullopt) << message.name << " sends nothing and waits for nothing";
      EXPECT_TRUE(waits_in(guide, message.name).empty()) << message.name;
      continue;
    }
    EXPECT_EQ(d->wait, message.wait_seconds) << message.name << ": the header states another waiting time";
    EXPECT_EQ(waits_in(guide, message.name), std::vector<unsigned>{message.wait_seconds})
        << message.name << " in the guide's table of waiting times";
  }
}

TEST_F(ExportLists, OnlyTheFunctionsThatSendStateAWaitingTime) {
  std::size_t sending = 0;
  for (const auto& d : declarations) {
    if (!d.wait) continue;
    ++sending;
    // With distinct names, this check and the size check at the end together make the guide's
    // names exactly the declarations that state a waiting time.
    EXPECT_TRUE(guide.contains(d.name)) << d.name << " states a waiting time the guide does not list";
  }
  std::size_t sent_messages = 0;
  for (const auto& message : tavik::codec::mfe_messages) {
    // The bool adds 1 for each MFE message that has an export and is sent, and 0 for the rest.
    sent_messages += !message.parameter_types.empty() && message.name != recorded_locally;
  }
  EXPECT_EQ(sending, tavik::codec::sat_functions.size() + sent_messages);
  EXPECT_EQ(guide.size(), sending) << "the guide lists a waiting time for a function that sends nothing";
}

}  // namespace
