/*
 * Keeps one process-wide list of TLS sessions behind a single mutex, one entry per SessionKey,
 * holding at most max_cached_sessions entries. Each touch stamps last_use from the rising counter
 * uses, and the entry with the lowest stamp is evicted when a new key would exceed the limit. An
 * entry marked breaks_resumption keeps no session, and keep_session refuses it until
 * forget_tls_sessions empties the list. Sessions being released are moved into locals declared
 * before the lock guard, so they are freed after the mutex is unlocked.
 */
#include "kovo_base/tcp/session_cache.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace tavik::kovo_base::tcp {
namespace {

struct Entry {
  SessionKey key;
  SslSessionPtr session;         // none while the module holds no usable one
  bool breaks_resumption = false;
  std::uint64_t last_use = 0;
};

struct SessionCache {
  std::mutex lock;
  std::vector<Entry> entries;
  std::uint64_t uses = 0;

  Entry* find(const SessionKey& key) {
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == key; });
    return found == entries.end() ? nullptr : &*found;
  }
  Entry& find_or_add(const SessionKey& key) {
    if (Entry* entry = find(key)) return *entry;
    // Any entry can be evicted, including a marked one, which removes its mark.
    if (entries.size() >= max_cached_sessions) {
      entries.erase(std::min_element(entries.begin(), entries.end(),
                                     [](const Entry& a, const Entry& b) { return a.last_use < b.last_use; }));
    }
    // A new entry starts without a session and with last_use 0; each caller stamps it afterwards.
    return entries.emplace_back(Entry{key, nullptr, false, 0});
  }
};

SessionCache& cache() {
  // Never destroyed: a connection probe may still be closing a connection
  // when the library's exit routines run, after later statics are gone.
  static SessionCache* sessions = new SessionCache;
  return *sessions;
}

}  // namespace

SslSessionPtr session_to_offer(const SessionKey& key) {
  SessionCache& sessions = cache();
  std::lock_guard lock(sessions.lock);
  Entry* entry = sessions.find(key);
  if (!entry || !entry->session || entry->breaks_resumption) return nullptr;
  entry->last_use = ++sessions.uses;
  // A session that can no longer resume is dropped, so it is not checked again on the next call.
  if (SSL_SESSION_is_resumable(entry->session.get()) != 1) {
    entry->session.reset();
    return nullptr;
  }
  // A TLS 1.3 ticket is moved out and leaves the entry empty until a new one is kept. A TLS 1.2
  // session gets an extra reference, so both the caller and the entry own it.
  if (SSL_SESSION_get_protocol_version(entry->session.get()) >= TLS1_3_VERSION) return std::move(entry->session);
  SSL_SESSION_up_ref(entry->session.get());
  return SslSessionPtr(entry->session.get());
}

void keep_session(const SessionKey& key, SslSessionPtr session) {
  if (!session) return;
  SslSessionPtr replaced;  // freed outside the lock
  SessionCache& sessions = cache();
  std::lock_guard lock(sessions.lock);
  // Checked before find_or_add, so a marked key never receives a session.
  if (Entry* marked = sessions.find(key); marked && marked->breaks_resumption) return;
  Entry& entry = sessions.find_or_add(key);
  entry.last_use = ++sessions.uses;
  replaced = std::exchange(entry.session, std::move(session));
}

void forget_sessions_after_failure(const SessionKey& key, bool failed_in_handshake) {
  std::vector<Entry> dropped;  // freed outside the lock
  SessionCache& sessions = cache();
  std::lock_guard lock(sessions.lock);
  if (failed_in_handshake) {
    Entry& entry = sessions.find_or_add(key);
    entry.breaks_resumption = true;
    entry.last_use = ++sessions.uses;
  }
  // Every entry loses its session, not just this key's entry, while the entries and their marks
  // stay.
  for (Entry& entry : sessions.entries) {
    if (entry.session) dropped.push_back(Entry{entry.key, std::move(entry.session), false, 0});
  }
}

void forget_tls_sessions() {
  std::vector<Entry> dropped;
  SessionCache& sessions = cache();
  std::lock_guard lock(sessions.lock);
  // Marks go too, because the whole list is swapped out and freed after the unlock.
  dropped.swap(sessions.entries);
}

// Counts only the entries that hold a session; marked or emptied entries are left out.
std::size_t testing::cached_sessions() {
  SessionCache& sessions = cache();
  std::lock_guard lock(sessions.lock);
  return static_cast<std::size_t>(
      std::count_if(sessions.entries.begin(), sessions.entries.end(), [](const Entry& e) { return e.session != nullptr; }));
}

}  // namespace tavik::kovo_base::tcp
