// The bridge's DOS side: DOSBox's soft modem (serial1=modem listenport:P).
// Each caller is one connection, which DOSBox rings and the BBS answers.
// This record keeps what tells the connection's end apart: DOSBox refusing
// the call at once (it does while the BBS holds DTR low, just after a
// hang-up), the BBS hanging up, or the end of the bridge's own hang-up,
// where DOSBox has dropped the BBS's carrier.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

using LineClock = std::chrono::steady_clock;

// A call that ends with nothing said is dialed again for this long: a BBS
// holds DTR low for a second or two after a hang-up, then sets the modem
// up again.
inline constexpr int kRedialSeconds = 6;

// A connection DOSBox has not taken within this long: it does not answer.
inline constexpr int kAnswerSeconds = 10;

enum class LineState {
  kDown,
  kDialing,    // connecting, or waiting to dial again (`deadline`)
  kUp,         // connected
  kHangingUp,  // shut for sending; DOSBox's end awaited until `deadline`
};

struct ModemLine {
  LineState state = LineState::kDown;
  LineClock::time_point firstDial;  // when dialing for this caller began
  LineClock::time_point madeAt;     // when this connection was made
  LineClock::time_point
      deadline;             // of the pause before a redial, or of a hang-up
  bool redialDue = false;   // dialing waits for `deadline`
  bool connecting = false;  // a connection is under way until `deadline`
  bool heard = false;       // DOSBox sent a byte on this connection
  // What went to DOSBox before it sent a byte: sent again after a refusal.
  std::string unanswered;
  // When the last call's connection ended: DOSBox stops listening during a
  // call and listens again just after it.
  LineClock::time_point lastEnd;
};

// What the end of the connection, seen by the bridge, means.
enum class LineEnd {
  kRefused,         // at once, with nothing said: dial again at `deadline`
  kRefusedForGood,  // so for too long: the caller is told
  kBbsHungUp,       // the BBS ended the call
  kHungUp,          // DOSBox closed its end after the bridge's hang-up
};

// A caller's call begins: the first dial is under way.
void StartDialing(ModemLine& line, LineClock::time_point now);

// A connection to DOSBox is under way: it must be made by the deadline.
void ConnectStarted(ModemLine& line, LineClock::time_point now);

// The connection is made.
void LineMade(ModemLine& line, LineClock::time_point now);

// `bytes` went to DOSBox.
void NoteSent(ModemLine& line, std::string_view bytes);

// DOSBox sent bytes.
void NoteHeard(ModemLine& line);

// DOSBox's end of the connection came (or, hanging up, the deadline
// passed): says what it means and sets the state that follows.
LineEnd TakeLineEnd(ModemLine& line, LineClock::time_point now);

// DOSBox refused the connection itself (`error`). Returns whether it is
// dialed again at `deadline`: just after a call, DOSBox may not listen yet.
bool RedialRefused(ModemLine& line, int error, LineClock::time_point now);

// The bridge hangs up: `fd` sends no more, and DOSBox's end is awaited
// until the deadline.
void StartHangUp(ModemLine& line, int fd, LineClock::time_point now);

// Whether the line's last call ended less than kRedialSeconds before `now`:
// DOSBox may refuse calls until the BBS has set its modem up again.
bool LineResting(const ModemLine& line, LineClock::time_point now);

// Whether the line waits for a time: a redial, a connection's bound or the
// end of a hang-up.
bool LineWaits(const ModemLine& line);

// The connection is gone without an end to tell apart (the bridge ends).
void LineDown(ModemLine& line);
