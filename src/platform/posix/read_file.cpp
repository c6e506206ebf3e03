/*
 * Reads a file whole into a string under a size cap, and finds the process's current directory. A
 * small owning wrapper closes the descriptor on every return path. The file is opened without
 * blocking, checked with fstat to be a regular file no larger than the cap, and then read in 8 KiB
 * chunks until read reports end of file.
 */
#include "platform/read_file.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik::platform {

namespace {

using kovo_base::IoError;

// Owns one descriptor for the length of a read; copying is deleted so that only one object ever
// closes it.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::expected<std::string, IoError> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // Non-blocking open so that a FIFO without a writer cannot hold us here.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return std::unexpected(IoError::from_errno(errno));

  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::unexpected(IoError::from_errno(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(IoError::from_errno(EISDIR));
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(IoError::custom(kovo_base::IoKind::InvalidInput, "not a regular file"));
  }

  // The size from fstat rejects an oversized file before any byte is read.
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return std::unexpected(file_too_large(max_bytes));

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
    // Checked again while reading, because the file may grow after fstat.
    if (bytes.size() > max_bytes) return std::unexpected(file_too_large(max_bytes));
  }
  return bytes;
}

std::expected<std::filesystem::path, IoError> current_directory() {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::filesystem::path(buffer.data());
    // The buffer doubles on ERANGE, 256, 512 and on up to 1 MiB; a path still too long for that
    // fails with ERANGE.
    if (errno != ERANGE || buffer.size() >= (1u << 20)) return std::unexpected(IoError::from_errno(errno));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace tavik::platform
