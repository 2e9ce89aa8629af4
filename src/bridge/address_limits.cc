/*
 * Keeps one entry per address with its recent connection times and its running calls, and judges
 * new connections by both. AdmitConnection records the attempt but counts no call;
 * StartAddressCall and EndAddressCall move that count, so each start needs one matching end.
 * Entries are dropped only when AdmitConnection meets an address the table does not hold.
 */
#include "bridge/address_limits.h"

#include <algorithm>

namespace {

constexpr auto kRateWindow = std::chrono::minutes(1);
// Addresses remembered at most; past this, one with no call is forgotten
// (a flood from many addresses makes the rate lenient, never the table
// unbounded).
constexpr std::size_t kAddressesKept = 4096;

AddressEntry* Find(AddressLimits& limits, const std::string& address) {
  for (AddressEntry& entry : limits.entries)
    if (entry.address == address) return &entry;
  return nullptr;
}

// Forgets addresses with no call whose connections are all older than the
// window.
void Forget(AddressLimits& limits, LimitClock::time_point now) {
  // Times are appended in order, so the newest one alone tells whether all have left the window.
  std::erase_if(limits.entries, [&](const AddressEntry& entry) {
    return entry.calls == 0 && (entry.connects.empty() ||
                                now - entry.connects.back() >= kRateWindow);
  });
  if (limits.entries.size() < kAddressesKept) return;
  auto idle =
      std::find_if(limits.entries.begin(), limits.entries.end(),
                   [](const AddressEntry& entry) { return entry.calls == 0; });
  if (idle != limits.entries.end()) limits.entries.erase(idle);
}

}  // namespace

// Cuts at the last colon, then drops brackets: "[::1]:5000" gives "::1".
std::string PeerAddress(std::string_view peer) {
  std::size_t colon = peer.rfind(':');
  if (colon != std::string_view::npos) peer = peer.substr(0, colon);
  if (peer.size() >= 2 && peer.front() == '[' && peer.back() == ']')
    peer = peer.substr(1, peer.size() - 2);
  return std::string(peer);
}

Admission AdmitConnection(AddressLimits& limits, const std::string& address,
                          LimitClock::time_point now) {
  AddressEntry* entry = Find(limits, address);
  if (entry == nullptr) {
    Forget(limits, now);
    limits.entries.push_back(AddressEntry{address, 0, {}});
    entry = &limits.entries.back();
  }
  std::deque<LimitClock::time_point>& connects = entry->connects;
  // The deque holds the latest attempts up to the limit, so its front decides: with a limit of 3
  // and attempts at 0, 10 and 20 s, one at 50 s is over the rate. Refused attempts are recorded
  // too and delay readmission.
  bool overRate = connects.size() >= limits.connectsPerMinute &&
                  now - connects.front() < kRateWindow;
  connects.push_back(now);
  while (connects.size() > limits.connectsPerMinute) connects.pop_front();
  if (overRate) return Admission::kOverRate;
  if (entry->calls >= limits.callsPerAddress) return Admission::kOverCalls;
  return Admission::kAdmitted;
}

// The entry may be gone since admission, because Forget can drop an address that has no call yet.
void StartAddressCall(AddressLimits& limits, const std::string& address) {
  AddressEntry* entry = Find(limits, address);
  if (entry == nullptr) {
    limits.entries.push_back(AddressEntry{address, 0, {}});
    entry = &limits.entries.back();
  }
  ++entry->calls;
}

// The entry stays at zero calls, so its connection times still count towards the rate.
void EndAddressCall(AddressLimits& limits, const std::string& address) {
  AddressEntry* entry = Find(limits, address);
  if (entry != nullptr && entry->calls > 0) --entry->calls;
}
