/*
 * Finds and parses the settings file. Each directory lookup is tried in order. The first file that
 * is readable within the size limit and is valid UTF-8 gets parsed, and its parse result ends the
 * search.
 */
#include "mfe/settings/load_settings.h"

#include "mfe/settings/ini_error.h"
#include "mfe/settings/parse_settings.h"
#include "platform/read_file.h"
#include "platform/settings_dir.h"

namespace tavik::mfe {

namespace {

using kovo_base::IoError;

// The file's text, or why it is not usable as text here.
std::expected<std::string, IoError> read_settings_text(const DirectoryLookup& lookup) {
  auto directory = lookup();
  if (!directory) return std::unexpected(std::move(directory.error()));
  // The read is capped at max_settings_file_bytes. Its error has this function's error type, so it
  // is returned as it is.
  auto bytes = platform::read_whole_file(*directory / kSettingsFileName, max_settings_file_bytes);
  if (!bytes) return bytes;
  // A truthy result from check_utf8 rejects the bytes as invalid data.
  if (kovo_base::check_utf8(*bytes)) {
    return std::unexpected(IoError::custom(kovo_base::IoKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return bytes;
}

}  // namespace

kovo_base::Result<Settings> load_settings_from(std::span<const DirectoryLookup> directories) {
  // This error is reported only when no lookup is given at all.
  IoError last = IoError::custom(kovo_base::IoKind::NotFound, "no settings directory to look in");
  for (const DirectoryLookup& lookup : directories) {
    auto text = read_settings_text(lookup);
    // A failed read moves on to the next directory. Only the latest error is kept: if both
    // directories lack the file, the current directory's error is reported.
    if (!text) {
      last = std::move(text.error());
      continue;
    }
    auto settings = parse_settings(*text);
    // A file that exists but does not parse ends the search, so the next directory is not tried.
    if (!settings) return std::unexpected(to_connection_error(settings.error()));
    return std::move(*settings);
  }
  return std::unexpected(kovo_base::ConnectionError::io(std::move(last)));
}

kovo_base::Result<Settings> load_settings() {
  // The settings directory is tried before the current directory. The first lookup is wrapped
  // because settings_directory gives a plain path, not an expected.
  const DirectoryLookup directories[] = {
      [] { return std::expected<std::filesystem::path, IoError>(platform::settings_directory()); },
      [] { return platform::current_directory(); },
  };
  return load_settings_from(directories);
}

}  // namespace tavik::mfe
