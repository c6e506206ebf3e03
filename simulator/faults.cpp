/*
 * Maps each Fault to its command-line name and its scope through one table, and implements
 * FaultSwitch, the mutex-guarded plan that all connections share. set() replaces the plan and
 * restarts its use count. take() hands out a copy of the plan only to a caller asking for the
 * fault's own scope, and only while the count allows.
 */
#include "simulator/faults.h"

#include <array>
#include <utility>

namespace tavik::simulator {
namespace {

struct FaultInfo {
  Fault fault;
  std::string_view name;
  FaultScope scope;
};

// The order of this table is the order all_faults() reports. Lookups return the first matching
// entry, so each fault and each name should appear once.
constexpr std::array kFaults{
    FaultInfo{Fault::None, "none", FaultScope::Answer},
    FaultInfo{Fault::Delay, "delay", FaultScope::Answer},
    FaultInfo{Fault::StaleFrames, "stale-frames", FaultScope::Answer},
    FaultInfo{Fault::SplitWrites, "split-writes", FaultScope::Answer},
    FaultInfo{Fault::LongHeader, "long-header", FaultScope::Answer},
    FaultInfo{Fault::WrongCrc, "wrong-crc", FaultScope::Answer},
    FaultInfo{Fault::CorruptZlib, "corrupt-zlib", FaultScope::Answer},
    FaultInfo{Fault::InvalidUtf8, "invalid-utf8", FaultScope::Answer},
    FaultInfo{Fault::CloseMidBody, "close-mid-body", FaultScope::Answer},
    FaultInfo{Fault::DataBeforeRequest, "data-before-request", FaultScope::Connection},
    FaultInfo{Fault::CloseAfterAccept, "close-after-accept", FaultScope::Connection},
    FaultInfo{Fault::NeverAnswer, "never-answer", FaultScope::Answer},
    FaultInfo{Fault::HugeAnswer, "huge-answer", FaultScope::Answer},
    FaultInfo{Fault::WrongCertificate, "wrong-certificate", FaultScope::Certificate},
    FaultInfo{Fault::Impostor, "impostor", FaultScope::Certificate},
    FaultInfo{Fault::SilentHandshake, "silent-handshake", FaultScope::Connection},
    FaultInfo{Fault::StalledReader, "stalled-reader", FaultScope::Connection},
    FaultInfo{Fault::FieldBomb, "field-bomb", FaultScope::Answer},
    FaultInfo{Fault::ZlibBomb, "zlib-bomb", FaultScope::Answer},
    FaultInfo{Fault::Sha1Signatures, "sha1-signatures", FaultScope::Certificate},
    FaultInfo{Fault::RefuseResumption, "refuse-resumption", FaultScope::Certificate},
    FaultInfo{Fault::BreakResumption, "break-resumption", FaultScope::Certificate},
    FaultInfo{Fault::WrongCode, "wrong-code", FaultScope::Answer},
    FaultInfo{Fault::Trickle, "trickle", FaultScope::Answer},
    FaultInfo{Fault::SlowZlibBomb, "slow-zlib-bomb", FaultScope::Answer},
    FaultInfo{Fault::PacketMultiple, "packet-multiple", FaultScope::Answer},
    FaultInfo{Fault::PacketMultipleNoZlp, "packet-multiple-no-zlp", FaultScope::Answer},
    FaultInfo{Fault::StalledEndpoint, "stalled-endpoint", FaultScope::Answer},
    FaultInfo{Fault::DeviceLoss, "device-loss", FaultScope::Answer},
    FaultInfo{Fault::Replug, "replug", FaultScope::Answer},
    FaultInfo{Fault::KernelDriver, "kernel-driver", FaultScope::UsbDevice},
    FaultInfo{Fault::OpenRefused, "open-refused", FaultScope::UsbDevice},
};

// A linear search; a fault missing from the table maps to the None entry, giving the name "none"
// and the Answer scope.
const FaultInfo& info(Fault fault) {
  for (const auto& entry : kFaults) {
    if (entry.fault == fault) return entry;
  }
  return kFaults[0];
}

}  // namespace

FaultScope scope_of(Fault fault) { return info(fault).scope; }
std::string_view name_of(Fault fault) { return info(fault).name; }

// Matching is exact and case-sensitive; "none" yields Fault::None rather than nullopt.
std::optional<Fault> fault_from_name(std::string_view name) {
  for (const auto& entry : kFaults) {
    if (entry.name == name) return entry.fault;
  }
  return std::nullopt;
}

// Built once, on first use, through a function-local static; it leaves out None.
const std::vector<Fault>& all_faults() {
  static const std::vector<Fault> faults = [] {
    std::vector<Fault> list;
    for (const auto& entry : kFaults) {
      if (entry.fault != Fault::None) list.push_back(entry.fault);
    }
    return list;
  }();
  return faults;
}

void FaultSwitch::set(FaultPlan plan) {
  std::lock_guard lock(mutex_);
  plan_ = std::move(plan);
  // Resetting the count means a newly set plan acts its full count, even when it names the same
  // fault as before.
  used_ = 0;
}

FaultPlan FaultSwitch::plan() const {
  std::lock_guard lock(mutex_);
  return plan_;
}

std::optional<FaultPlan> FaultSwitch::take(FaultScope scope) {
  std::lock_guard lock(mutex_);
  // None never acts, and asking from another scope neither returns the plan nor uses up a count.
  if (plan_.fault == Fault::None || scope_of(plan_.fault) != scope) return std::nullopt;
  // A count of 0 means unlimited. Example: with count 2, the first two matching takes return the
  // plan and the third returns nullopt until set() is called again.
  if (plan_.count != 0 && used_ >= plan_.count) return std::nullopt;
  ++used_;
  // The caller gets a copy, so a later set() does not change a fault that is already being
  // applied.
  return plan_;
}

}  // namespace tavik::simulator
