#include "bridge/modem_line.h"

#include <algorithm>
#include <cerrno>

#include "bridge/posix/tcp.h"

namespace {

constexpr auto kRedialFor = std::chrono::seconds(kRedialSeconds);
// After that, a call DOSBox ends within this long, with nothing said, was
// refused; the caller is told.
constexpr auto kRefusalWithin = std::chrono::seconds(1);
constexpr auto kRedialPause = std::chrono::milliseconds(200);
// DOSBox closes its end at its next look at the connection; this long
// means it no longer looks.
constexpr auto kHangUpWithin = std::chrono::seconds(10);
// DOSBox listens again within this long of a call's end.
constexpr auto kRelistenWithin = std::chrono::seconds(2);
// At most this much is kept for sending again.
constexpr std::size_t kUnansweredLimit = 65536;

// The line after a connection's end.
void Ended(ModemLine& line, LineClock::time_point now) {
  line = ModemLine();
  line.lastEnd = now;
}

void Redial(ModemLine& line, LineClock::time_point now) {
  line.state = LineState::kDialing;
  line.redialDue = true;
  line.connecting = false;
  line.deadline = now + kRedialPause;
}

}  // namespace

void StartDialing(ModemLine& line, LineClock::time_point now) {
  LineClock::time_point lastEnd = line.lastEnd;
  line = ModemLine();
  line.lastEnd = lastEnd;
  line.state = LineState::kDialing;
  line.firstDial = now;
}

void ConnectStarted(ModemLine& line, LineClock::time_point now) {
  line.redialDue = false;
  line.connecting = true;
  line.deadline = now + std::chrono::seconds(kAnswerSeconds);
}

void LineMade(ModemLine& line, LineClock::time_point now) {
  line.state = LineState::kUp;
  line.connecting = false;
  line.madeAt = now;
  line.heard = false;
}

void NoteSent(ModemLine& line, std::string_view bytes) {
  if (line.heard) return;
  std::size_t room =
      kUnansweredLimit - std::min(kUnansweredLimit, line.unanswered.size());
  line.unanswered.append(bytes.substr(0, room));
}

void NoteHeard(ModemLine& line) {
  line.heard = true;
  line.unanswered.clear();
}

LineEnd TakeLineEnd(ModemLine& line, LineClock::time_point now) {
  if (line.state == LineState::kHangingUp) {
    Ended(line, now);
    return LineEnd::kHungUp;
  }
  // Nothing said: DOSBox refused the call, or took it while the BBS
  // still held DTR high and dropped it when the BBS set its modem up.
  bool refused = !line.heard && now - line.firstDial < kRedialFor;
  if (!refused) {
    bool atOnce = !line.heard && now - line.madeAt < kRefusalWithin;
    Ended(line, now);
    return atOnce ? LineEnd::kRefusedForGood : LineEnd::kBbsHungUp;
  }
  Redial(line, now);
  return LineEnd::kRefused;
}

bool RedialRefused(ModemLine& line, int error, LineClock::time_point now) {
  if (error != ECONNREFUSED || now - line.lastEnd >= kRelistenWithin ||
      now - line.firstDial >= kRedialFor)
    return false;
  Redial(line, now);
  return true;
}

void StartHangUp(ModemLine& line, int fd, LineClock::time_point now) {
  EndSending(fd);
  line.state = LineState::kHangingUp;
  line.deadline = now + kHangUpWithin;
}

bool LineResting(const ModemLine& line, LineClock::time_point now) {
  return line.lastEnd != LineClock::time_point() &&
         now - line.lastEnd < kRedialFor;
}

bool LineWaits(const ModemLine& line) {
  return line.state == LineState::kHangingUp ||
         (line.state == LineState::kDialing &&
          (line.redialDue || line.connecting));
}

void LineDown(ModemLine& line) {
  bool connected =
      line.state == LineState::kUp || line.state == LineState::kHangingUp;
  LineClock::time_point lastEnd = connected ? LineClock::now() : line.lastEnd;
  line = ModemLine();
  line.lastEnd = lastEnd;
}
