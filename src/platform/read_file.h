#pragma once
// Reading a whole file and finding the process's current directory, as the
// settings loader needs them.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "base/io_error.h"

namespace tavik::platform {

// Every byte of the file, unchanged. Only regular files are read: a directory
// fails as the system reports it, and a pipe or device fails with InvalidInput
// instead of blocking or reading forever. A file of more than max_bytes fails
// with InvalidData before anything is read (or as soon as it has grown past
// that while being read).
std::expected<std::string, kovo_base::IoError> read_whole_file(const std::filesystem::path& path,
                                                               std::size_t max_bytes);

// The error for a file larger than max_bytes.
kovo_base::IoError file_too_large(std::size_t max_bytes);

std::expected<std::filesystem::path, kovo_base::IoError> current_directory();

}  // namespace tavik::platform
