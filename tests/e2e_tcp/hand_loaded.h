#pragma once
// The real shared library loaded and unloaded by hand, as a host that
// unloads it does, and what a test looks at around an unload: how long
// dlclose took, whether the library is still mapped, how many threads the
// process has.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace tavik::e2e {

// Loaded in a scratch directory (so no settings file applies), with the log
// at trace level in a file of that directory unless LOG_LEVEL_MFE is set
// again before load().
class HandLoaded {
 public:
  HandLoaded();
  ~HandLoaded();
  HandLoaded(const HandLoaded&) = delete;
  HandLoaded& operator=(const HandLoaded&) = delete;

  bool load();
  // How long dlclose took.
  std::chrono::milliseconds unload();
  void* handle() const { return handle_; }
  template <class F>
  F* get(const char* name) const {
    return reinterpret_cast<F*>(symbol(name));
  }
  std::string log() const;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  void* symbol(const char* name) const;
  std::filesystem::path dir_;
  void* handle_ = nullptr;
};

std::string read_text(const std::filesystem::path& path);
std::size_t thread_count();
bool library_mapped();
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit);

}  // namespace tavik::e2e
