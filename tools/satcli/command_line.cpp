/*
 * Turns satcli's arguments into a CommandLine. Leading words that begin with "-" are read as
 * options until a "--" or a word without a dash. The remaining words are split at each "--" into
 * calls, each a name followed by its arguments. Each call's name is looked up in exports and its
 * arguments are checked with argument_fault, and the first fault ends parsing with a message,
 * prefixed by the call's position when there are several calls.
 */
#include "command_line.h"

namespace satcli {

namespace {

// Options come before the first call; after it every word is a call's name
// or argument, so a text argument may look like an option.
bool take_option(const std::vector<std::string_view>& args, std::size_t& i, CommandLine& line,
                 std::string& fault) {
  // Returns true when no fault was set. --lib consumes the next word by advancing i, so the
  // caller's ++i then lands past the path, and that path is taken even if it begins with "-".
  const std::string_view arg = args[i];
  if (arg == "--list") {
    line.request = Request::List;
  } else if (arg == "--help" || arg == "-h") {
    line.request = Request::Help;
  } else if (arg == "--version") {
    line.request = Request::Version;
  } else if (arg == "--fail-on-error") {
    line.fail_on_error = true;
  } else if (arg == "--full") {
    line.full = true;
  } else if (arg == "--lib") {
    // A --lib with no word after it is a fault, not an empty path.
    if (i + 1 >= args.size()) {
      fault = "--lib needs a path";
    } else {
      line.library = std::string(args[++i]);
    }
  } else {
    fault = "unknown option " + std::string(arg) + " (see satcli --help)";
  }
  return fault.empty();
}

struct Words {
  std::string_view name;
  std::vector<std::string_view> arguments;
};

// Splits the calls at each --; a -- right after the options only ends them.
std::vector<Words> split_calls(const std::vector<std::string_view>& args, std::size_t first) {
  std::vector<Words> calls;
  if (first < args.size() && args[first] == "--") ++first;
  if (first < args.size()) calls.emplace_back();
  bool named = false;
  for (std::size_t i = first; i < args.size(); ++i) {
    if (args[i] == "--") {
      calls.emplace_back();
      named = false;
    } else if (!named) {
      calls.back().name = args[i];
      named = true;
    } else {
      calls.back().arguments.push_back(args[i]);
    }
  }
  return calls;
}

// The prefix appears only when there are several calls: index 1 of 3 gives "call 2 of 3: ".
std::string call_place(std::size_t index, std::size_t count) {
  return count > 1 ? "call " + std::to_string(index + 1) + " of " + std::to_string(count) + ": " : std::string();
}

}  // namespace

// Linear search over exports; the first row with the name is returned, null when none matches.
const ExportSignature* find_export(std::string_view name) {
  for (const auto& signature : exports) {
    if (signature.name == name) return &signature;
  }
  return nullptr;
}

std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string_view>& args) {
  CommandLine line;
  std::size_t i = 0;
  // The loop stops at "--" so that split_calls sees it and drops it.
  for (; i < args.size() && args[i].starts_with("-") && args[i] != "--"; ++i) {
    std::string fault;
    if (!take_option(args, i, line, fault)) return std::unexpected(fault);
    // A request other than Run returns at once, so later options and calls go unchecked: "--list
    // bogus" still lists.
    if (line.request != Request::Run) return line;
  }
  const std::vector<Words> words = split_calls(args, i);
  // Nothing remains after the options, as in "--full" alone or "--full --".
  if (words.empty()) return std::unexpected("no call given (see satcli --help)");
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string place = call_place(k, words.size());
    if (words[k].name.empty()) return std::unexpected(place + "no export name after --");
    Call call{find_export(words[k].name), {}};
    if (call.signature == nullptr) {
      return std::unexpected(place + "no export named '" + std::string(words[k].name) + "' (see satcli --list)");
    }
    for (const std::string_view word : words[k].arguments) {
      // "@null" becomes a null argument; any other word is copied into the Argument's own string.
      call.arguments.push_back(word == "@null" ? Argument{true, {}} : Argument{false, std::string(word)});
    }
    if (auto fault = argument_fault(*call.signature, call.arguments)) return std::unexpected(place + *fault);
    line.calls.push_back(std::move(call));
  }
  return line;
}

}  // namespace satcli
