/*
 * Reads a whole disk file into a string under a byte cap, and returns the process's current
 * directory. Both report failures as IoError values built from the Windows error code.
 * read_whole_file opens the file through OwnedHandle, which closes it on every return path, and
 * rejects anything that is not a disk file. It uses the reported size only to fail early and to
 * reserve space, then reads 8 KiB chunks until a read returns zero bytes, checking the cap after
 * each chunk.
 */
#include "platform/read_file.h"

#include <windows.h>

#include "platform/win32/windows_error.h"

namespace tavik::platform {

namespace {

using kovo_base::IoError;

// Closes the handle it holds when destroyed. Copying is deleted so that one handle is never closed
// twice.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (valid()) CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

std::expected<std::string, IoError> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // A directory cannot be opened this way (no backup semantics): the system
  // answers with access denied, which is what the caller gets.
  OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::unexpected(win32::last_windows_error());
  // Pipes, consoles and devices could block or never end.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    return std::unexpected(IoError::custom(kovo_base::IoKind::InvalidInput, "not a regular file"));
  }

  std::string bytes;
  LARGE_INTEGER size{};
  // The size is only a hint: if GetFileSizeEx fails or reports zero, the loop below still reads
  // whatever is there and still enforces the cap.
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    if (static_cast<unsigned long long>(size.QuadPart) > max_bytes) return std::unexpected(file_too_large(max_bytes));
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  char buffer[8192];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      return std::unexpected(win32::last_windows_error());
    }
    if (got == 0) break;
    bytes.append(buffer, got);
    // The cap is checked after appending, so a file of exactly max_bytes succeeds and a longer one
    // fails at most one chunk past the cap.
    if (bytes.size() > max_bytes) return std::unexpected(file_too_large(max_bytes));
  }
  return bytes;
}

std::expected<std::filesystem::path, IoError> current_directory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return std::unexpected(win32::last_windows_error());
    // GetCurrentDirectoryW returns the length without the NUL when the buffer is large enough, and
    // otherwise the size it needs including the NUL. A result at least as large as the buffer
    // therefore means: grow to that size and ask again.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(length);  // the length asked for includes the NUL
  }
}

}  // namespace tavik::platform
