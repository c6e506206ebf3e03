#pragma once
// Finding and reading mfe-config.ini: the fixed settings directory first,
// then the current directory. A file that was read but does not parse is
// final; otherwise the I/O error of the last attempt is the result.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>

#include "kovo_base/connection_error.h"
#include "mfe/settings/settings.h"

namespace tavik::mfe {

inline constexpr const char* kSettingsFileName = "mfe-config.ini";

// A larger settings file counts as unreadable. A real mfe-config.ini holds a
// dozen short lines, well under 1 KiB; 1 MiB is a thousand times that, and
// reading and checking it still takes milliseconds, where a file of a GiB
// held the load for seconds and took a GiB of the host's memory.
inline constexpr std::size_t max_settings_file_bytes = std::size_t{1} << 20;

kovo_base::Result<Settings> load_settings();

// A directory to look in, determined only when the attempt before it failed.
using DirectoryLookup = std::function<std::expected<std::filesystem::path, kovo_base::IoError>()>;

// load_settings over the given directories, in order.
kovo_base::Result<Settings> load_settings_from(std::span<const DirectoryLookup> directories);

}  // namespace tavik::mfe
