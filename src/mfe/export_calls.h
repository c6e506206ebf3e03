#pragma once
// The host's calls in progress inside the exports. A host that unloads the
// library while another of its threads is still inside an export (one blocked
// on a module that stopped reading, or compressing a large sale, say) would
// have that thread run unmapped code; the release wakes the thread's socket,
// raises the signal that ends CPU-bound work, and then lets it leave.
#include <chrono>

namespace tavik::mfe {

// Counts one call for its lifetime.
class ExportCall {
 public:
  ExportCall() noexcept;
  ~ExportCall();
  ExportCall(const ExportCall&) = delete;
  ExportCall& operator=(const ExportCall&) = delete;
};

// Waits until no call is in progress and the last one to leave has had a
// moment to run its last instructions, at most until deadline; false when
// some remain.
bool wait_for_export_calls(std::chrono::steady_clock::time_point deadline);

}  // namespace tavik::mfe
