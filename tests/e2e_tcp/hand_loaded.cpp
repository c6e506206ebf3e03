/*
 * Loads the real shared library with dlopen in a scratch directory named after the process, with a
 * trace-level log in a file there, and unloads it with dlclose, timed on a steady clock. The
 * constructor sets the working directory and log variables, so it must run before load(); the
 * destructor prints the log's tail on failure and removes the directory. Free helpers read /proc
 * to count threads and find the mapped library, and poll a predicate until a deadline.
 */
#include "e2e_tcp/hand_loaded.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace tavik::e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

HandLoaded::HandLoaded() : dir_(fs::temp_directory_path() / ("tavik-e2e-unload-" + std::to_string(::getpid()))) {
  fs::create_directories(dir_);
  if (::chdir(dir_.c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir_;
  ::setenv("LOG_LEVEL_MFE", "trace", 1);
  ::setenv("LOG_FILE_MFE", (dir_ / "mfe.log").c_str(), 1);
}

HandLoaded::~HandLoaded() {
  if (::testing::Test::HasFailure()) {
    const std::string text = log();
    // The end of it: a log at debug level may hold whole sales.
    std::cout << "--- library log ---\n" << (text.size() > 20000 ? text.substr(text.size() - 20000) : text);
  }
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

bool HandLoaded::load() {
  handle_ = ::dlopen(TAVIK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) ADD_FAILURE() << "cannot load " << TAVIK_LIBRARY_PATH << ": " << ::dlerror();
  return handle_ != nullptr;
}

// Times dlclose alone, and leaves handle_ null.
std::chrono::milliseconds HandLoaded::unload() {
  const auto asked = Clock::now();
  ::dlclose(std::exchange(handle_, nullptr));
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
}

void* HandLoaded::symbol(const char* name) const { return ::dlsym(handle_, name); }

std::string HandLoaded::log() const { return read_text(dir_ / "mfe.log"); }

std::string read_text(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::size_t thread_count() {
  std::size_t n = 0;
  // Each entry of /proc/self/task is one thread of this process.
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Any mapping whose path contains the library's name counts, so one mapped part left makes this
// true.
bool library_mapped() { return read_text("/proc/self/maps").find("libtaviksat") != std::string::npos; }

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!pred()) {
    // The predicate is tried again after each 10 ms sleep, so a 100 ms limit gives it about eleven
    // tries before false.
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tavik::e2e
