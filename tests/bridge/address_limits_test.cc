// The per-address limits: calls at once and connections a minute, with
// the minute driven by the test, not the clock.
#include "bridge/address_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

LimitClock::time_point At(double seconds) {
  return LimitClock::time_point(
      std::chrono::duration_cast<LimitClock::duration>(
          std::chrono::duration<double>(seconds)));
}

TEST(AddressLimits, PeerAddressLosesItsPort) {
  static const struct {
    const char* peer;
    const char* want;
  } kCases[] = {
      {"10.0.0.5:4711", "10.0.0.5"},
      {"[::1]:23", "::1"},
      {"[::ffff:127.0.0.1]:5", "::ffff:127.0.0.1"},
      {"host", "host"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, PeerAddress(c.peer)) << c.peer;
}

// One script of connections, calls and hang-ups; each connection's
// verdict is checked. Limits: 2 calls at once, 3 connections a minute.
TEST(AddressLimits, Script) {
  enum Step { kConnect, kCall, kHangUp };
  static const struct {
    double at;
    const char* address;
    Step step;
    Admission want;  // for kConnect
  } kSteps[] = {
      {0, "a", kConnect, Admission::kAdmitted},
      {0, "a", kCall, {}},
      {1, "a", kConnect, Admission::kAdmitted},
      {1, "a", kCall, {}},
      // Two calls at once from a: a third is over, other addresses are not.
      {2, "a", kConnect, Admission::kOverCalls},
      {2, "b", kConnect, Admission::kAdmitted},
      // A fourth connection within the minute is over the rate, whatever
      // the calls.
      {3, "a", kHangUp, {}},
      {3, "a", kConnect, Admission::kOverRate},
      // Turned-away connections count too: at 59 the connections of 1, 2
      // and 3 are within the minute.
      {59, "a", kConnect, Admission::kOverRate},
      // At 62 those of 3 and 59 are: room for one more.
      {62, "a", kConnect, Admission::kAdmitted},
      {62, "a", kCall, {}},
      {62, "a", kConnect, Admission::kOverRate},
      // A minute and more of quiet: the rate starts again, the two calls
      // still count.
      {200, "a", kConnect, Admission::kOverCalls},
      {200, "a", kHangUp, {}},
      {201, "a", kConnect, Admission::kAdmitted},
      // b's one connection is long forgotten.
      {201, "b", kConnect, Admission::kAdmitted},
      {201, "b", kConnect, Admission::kAdmitted},
      {201, "b", kConnect, Admission::kAdmitted},
      {201, "b", kConnect, Admission::kOverRate},
  };
  AddressLimits limits;
  limits.callsPerAddress = 2;
  limits.connectsPerMinute = 3;
  int row = 0;
  for (const auto& s : kSteps) {
    ++row;
    switch (s.step) {
      case kConnect:
        EXPECT_EQ(static_cast<int>(s.want), static_cast<int>(AdmitConnection(
                                                limits, s.address, At(s.at))))
            << "row " << row << ": " << s.address << " at " << s.at;
        break;
      case kCall:
        StartAddressCall(limits, s.address);
        break;
      case kHangUp:
        EndAddressCall(limits, s.address);
        break;
    }
  }
}

TEST(AddressLimits, ManyAddressesKeepTheTableBounded) {
  AddressLimits limits;
  limits.connectsPerMinute = 1;
  AdmitConnection(limits, "caller", At(0));
  StartAddressCall(limits, "caller");
  StartAddressCall(limits, "caller");
  for (int i = 0; i < 5000; ++i)
    AdmitConnection(limits, "flood" + std::to_string(i), At(1));
  EXPECT_LE(limits.entries.size(), 4096u);
  // The address with calls is never the one forgotten.
  EXPECT_EQ(Admission::kOverCalls, AdmitConnection(limits, "caller", At(100)));
}

}  // namespace
