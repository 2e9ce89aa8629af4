// The limits a public port needs, per caller address: calls at once, and
// new connections within a minute. The time is passed in, so that the
// minute is the caller's to drive.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

using LimitClock = std::chrono::steady_clock;

struct AddressEntry {
  std::string address;
  std::size_t calls = 0;
  // The latest connections, at most connectsPerMinute of them, oldest first.
  std::deque<LimitClock::time_point> connects;
};

struct AddressLimits {
  std::size_t callsPerAddress = 2;
  std::size_t connectsPerMinute = 10;
  std::vector<AddressEntry> entries;
};

enum class Admission { kAdmitted, kOverCalls, kOverRate };

// The address of a peer as the log shows it ("10.0.0.5:4711",
// "[::1]:23"), without its port.
std::string PeerAddress(std::string_view peer);

// Counts a new connection from `address` at `now`, taken or not, and says
// whether it may go on. One over either limit is turned away; an
// address's connections within the minute before `now` are what counts.
Admission AdmitConnection(AddressLimits& limits, const std::string& address,
                          LimitClock::time_point now);

// A call from `address` begins or ends (each AdmitConnection'd first).
void StartAddressCall(AddressLimits& limits, const std::string& address);
void EndAddressCall(AddressLimits& limits, const std::string& address);
