#include "bridge/node_bridge.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bridge/address_limits.h"
#include "bridge/bridge_line.h"
#include "bridge/caller_codec.h"
#include "bridge/door_environment.h"
#include "bridge/door_request.h"
#include "bridge/door_run.h"
#include "bridge/modem_line.h"
#include "bridge/posix/child_process.h"
#include "bridge/posix/descriptor_reserve.h"
#include "bridge/posix/node_checks.h"
#include "bridge/posix/readiness.h"
#include "bridge/posix/signal_queue.h"
#include "bridge/posix/tcp.h"
#include "bridge/posix/watched_folder.h"
#include "common/ascii_case.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char kRequestName[] = "KORVA.REQ";

// What the caller reads when the bridge, not the BBS, has to answer.
constexpr const char kBusyMessage[] =
    "This node is busy; please call again later.\r\n";
constexpr const char kOverCallsMessage[] =
    "Too many calls from your address at once; please call again later.\r\n";
constexpr const char kOverRateMessage[] =
    "Too many calls from your address; please wait a minute.\r\n";
constexpr const char kNoBbsMessage[] =
    "The BBS does not answer; please call again later.\r\n";
constexpr const char kNoDoorMessage[] =
    "\r\nThe door cannot be opened now; back to the BBS.\r\n";

// At most this much waits for one side before the other is read no more.
constexpr std::size_t kPendingLimit = 65536;
// A closed connection's last bytes and its peer's end are waited for this
// long; a caller who reads nothing does not hold the node.
constexpr auto kLingerTime = std::chrono::seconds(10);
// At most this many connections are closing at once; a flood of callers to
// a busy node cannot use up the descriptors.
constexpr std::size_t kLeavingLimit = 16;
// korva ends promptly on SIGTERM; one that does not is killed.
constexpr int kKorvaEndMs = 5000;
// A node folder that is gone is looked for this often until it is back.
constexpr auto kFolderRetry = std::chrono::seconds(1);
// When the bridge ends during the door, DOSBox's end is awaited this long.
constexpr auto kEndingHangUpTime = std::chrono::seconds(3);

// kHangingUp: the caller is gone and DOSBox's end of the connection is
// awaited (a new caller waits for it); during the door the same wait keeps
// the phase kDoor.
enum class Phase { kIdle, kConnecting, kRelaying, kDoor, kHangingUp };

struct Connection {
  int fd = -1;
  std::string peer;     // address text, as the log shows it
  std::string pending;  // bytes waiting to go out on it
};

// A connection closed with a message: its bytes go first, then it is shut
// for sending and read until the peer's end, within kLingerTime.
struct Leaving {
  Connection connection;
  bool shut = false;
  Clock::time_point deadline;
};

// The call on the node, for its line in the log when it ends.
struct CallRecord {
  std::string address;  // the caller's, without the port; empty: no call
  std::string peer;
  Clock::time_point started;
  int doorRuns = 0;
};

// Connections turned away by the per-address limits: counted, and told in
// a line at most once a minute and at the end. Callers turned away from a
// busy node likewise, apart: the first is told with its address.
struct TurnedAway {
  unsigned long overCalls = 0, overRate = 0;
  bool untold = false;  // counted since the last line
  Clock::time_point lastTold;
  unsigned long busy = 0;
  bool busyUntold = false;
  Clock::time_point busyTold;
};

struct Bridge {
  BridgeOptions options;
  // Every address of --dosbox, tried in turn at each dial; the one tried
  // last.
  std::vector<TcpAddress> dosboxAddresses;
  std::size_t dosboxTried = 0;
  TcpAddress dosboxAddress;
  WatchedFolder folder;
  int listenFd = -1;
  int listenUtf8Fd = -1;  // UTF-8 callers; -1 without --listen-utf8
  AddressLimits limits;
  CallRecord call;
  TurnedAway turnedAway;
  int signalFd = -1;
  Phase phase = Phase::kIdle;
  Connection caller;
  // Every byte from and to the caller goes through it, for the whole call.
  CallerCodec codec;
  Connection dosbox;
  ModemLine line;
  DoorRun door;
  // korva has been collected; KORVA.REQ waits for DOSBox's end.
  bool korvaEnded = false;
  int korvaStatus = 0;
  std::vector<Leaving> leaving;
  // Set when accept found no descriptor free: the listener is not polled
  // (it stays readable, and asking again would spin) until the bridge holds
  // fewer descriptors than it did then.
  bool acceptPaused = false;
  std::size_t heldWhenPaused = 0;
  DescriptorReserve reserve;
  // The node folder was removed or moved: its name is looked at again at
  // folderRetry until a folder is there.
  bool folderLost = false;
  Clock::time_point folderRetry;
  // When the caller last took bytes (or came): one whose buffer is full and
  // who has taken nothing for kLingerTime is stuck, and what DOSBox sends is
  // read and dropped, so that DOSBox's end (behind those bytes) is seen.
  Clock::time_point callerTook;
  bool dropping = false;
  int endSignal = 0;
  // A request seen before its writer wrote its line: taken when its name
  // comes again, once the writer has closed it.
  bool requestUnfinished = false;
  EntryIdentity unfinished;
};

std::string Reason(int error) { return std::strerror(error); }

// Why listening on `port` failed at `step`: a port below 1024 refused for
// want of privilege says how to get it.
std::string ListenReason(int error, std::string_view step,
                         const std::string& port) {
  std::string reason = std::string(step) + ": " + Reason(error);
  if (step == "bind" && (error == EACCES || error == EPERM) &&
      std::atoi(port.c_str()) < 1024)
    reason +=
        "; a port below 1024 needs the privilege CAP_NET_BIND_SERVICE (setcap "
        "cap_net_bind_service=+ep on korva-bridge, or "
        "AmbientCapabilities=CAP_NET_BIND_SERVICE in its systemd unit), or "
        "take a port above 1023";
  return reason;
}

void Drop(Connection& connection) {
  CloseDescriptor(connection.fd);
  connection = Connection();
}

void Leave(Bridge& bridge, Connection& connection, std::string_view message) {
  if (connection.fd < 0) return;
  if (bridge.leaving.size() >= kLeavingLimit) {
    Drop(bridge.leaving.front().connection);
    bridge.leaving.erase(bridge.leaving.begin());
  }
  Leaving entry;
  entry.connection = std::move(connection);
  entry.connection.pending += message;
  entry.deadline = Clock::now() + kLingerTime;
  bridge.leaving.push_back(std::move(entry));
  connection = Connection();
}

// One line a call, when it ends.
void LogCallEnd(Bridge& bridge) {
  CallRecord& call = bridge.call;
  if (call.address.empty()) return;
  double seconds =
      std::chrono::duration<double>(Clock::now() - call.started).count();
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.3f s", seconds);
  WriteBridgeLine("call: node " + bridge.folder.path + ", caller " + call.peer +
                  ", " + duration + ", " + std::to_string(call.doorRuns) +
                  (call.doorRuns == 1 ? " door run" : " door runs"));
  EndAddressCall(bridge.limits, call.address);
  call = CallRecord();
}

// The caller is gone or sent away: the node is free.
void EndCall(Bridge& bridge) {
  LogCallEnd(bridge);
  Drop(bridge.caller);
  EndCallerCodec(bridge.codec);
  Drop(bridge.dosbox);
  LineDown(bridge.line);
  bridge.dropping = false;
  bridge.phase = Phase::kIdle;
  // A request half written for this call is not the next one's.
  bridge.requestUnfinished = false;
}

void CallerTook(Bridge& bridge) {
  bridge.callerTook = Clock::now();
  bridge.dropping = false;
}

// korva has ended and been collected: the run is logged, KORVA.REQ goes,
// and the caller, if still there, is back with the BBS.
void FinishDoor(Bridge& bridge, int waitStatus) {
  DoorRun& door = bridge.door;
  // What korva wrote before it ended is all in the pipe now.
  if (door.korva.output >= 0 && bridge.caller.fd >= 0) {
    std::string bytes;
    while (ReadNow(door.korva.output, bytes, kPendingLimit) ==
           ReadOutcome::kBytes) {
    }
    EncodeForCaller(bridge.codec, bytes, bridge.caller.pending);
  }
  CloseDescriptor(door.korva.input);
  CloseDescriptor(door.korva.output);
  FillReserve(bridge.reserve);
  // KORVA.REQ goes before the line: whoever waits for the line (a test, a
  // log watcher) finds it gone.
  ReleaseDoorRequest(door, bridge.folder);
  WriteBridgeLine(DoorRunLine(door, bridge.folder.path, waitStatus));
  bridge.door = DoorRun();
  if (bridge.caller.fd >= 0) {
    bridge.phase = Phase::kRelaying;
  } else {
    EndCall(bridge);
  }
}

void StartDoor(Bridge& bridge, const std::string& name,
               const EntryIdentity& identity,
               const std::vector<std::string>& switches) {
  DoorRun& door = bridge.door;
  door = DoorRun();
  door.request = identity;
  door.requestName = name;
  door.switches = switches;
  door.caller = bridge.caller.peer;
  // The mark and the pipes take the reserve's descriptors, which no caller
  // can hold (TakeRequests has released it).
  std::string problem = StartDoorRun(
      door, bridge.folder, bridge.options.korva,
      DoorEnvironment(ProcessEnvironment(), bridge.options.gtPath));
  if (!problem.empty()) {
    WriteBridgeLine(problem + "; the caller " + door.caller +
                    " is back at the BBS");
    bridge.caller.pending += kNoDoorMessage;
    RemoveDoorRequest(bridge.folder, name, identity);
    door = DoorRun();
    return;
  }
  bridge.phase = Phase::kDoor;
}

// What DOSBox sent before the BBS asked for the door (its last line, a
// screen clear) reaches the caller before the door's first byte; DOSBox is
// not read again until the door is over.
void ReadDosboxBeforeDoor(Bridge& bridge) {
  std::string bytes;
  while (bridge.caller.pending.size() + bytes.size() < kPendingLimit &&
         ReadNow(bridge.dosbox.fd, bytes,
                 kPendingLimit - bridge.caller.pending.size() - bytes.size()) ==
             ReadOutcome::kBytes) {
  }
  EncodeForCaller(bridge.codec, bytes, bridge.caller.pending);
}

void TakeRequest(Bridge& bridge, const std::string& name) {
  EntryIdentity identity;
  // Gone already: nothing was asked of us after all.
  if (IdentifyEntry(bridge.folder, name, identity) != 0) return;
  std::string path = bridge.folder.path + "/" + name;
  if (!identity.regularFile) {
    WriteBridgeLine(path + " is not a regular file; left alone");
    return;
  }
  if (bridge.phase == Phase::kDoor) return;
  if (bridge.phase != Phase::kRelaying) {
    if (RemoveDoorRequest(bridge.folder, name, identity))
      WriteBridgeLine(path + " appeared with no caller on the node; removed");
    return;
  }
  std::string bytes;
  int error =
      ReadEntryStart(bridge.folder, name, identity, kRequestMax + 1, bytes);
  // Gone or replaced: the new one's arrival comes next.
  if (error == ENOENT || error == ESTALE) return;
  if (error != 0) {
    WriteBridgeLine("cannot read " + path + ": " + Reason(error) +
                    "; the door runs without switches");
    bytes.clear();
  } else if (!RequestComplete(bytes) &&
             !(bridge.requestUnfinished &&
               bridge.unfinished.device == identity.device &&
               bridge.unfinished.inode == identity.inode)) {
    bridge.requestUnfinished = true;
    bridge.unfinished = identity;
    return;
  }
  bridge.requestUnfinished = false;
  DoorRequest request = ReadDoorRequest(bytes);
  if (std::string line = RefusalLine(request, path); !line.empty())
    WriteBridgeLine(line);
  ReadDosboxBeforeDoor(bridge);
  StartDoor(bridge, name, identity, request.switches);
  if (bridge.phase == Phase::kDoor) ++bridge.call.doorRuns;
}

bool IsRequest(const std::string& name) {
  return SameIgnoringCase(name, kRequestName);
}

// The requests among `names`, taken with the reserve's descriptors free
// for reading them, the mark and korva's pipes.
void TakeRequests(Bridge& bridge, const std::vector<std::string>& names) {
  ReleaseReserve(bridge.reserve);
  for (const std::string& name : names)
    if (IsRequest(name)) TakeRequest(bridge, name);
  FillReserve(bridge.reserve);
}

// A request in the folder as it is now, whatever arrivals were missed.
void LookForRequests(Bridge& bridge) {
  ReleaseReserve(bridge.reserve);
  std::vector<std::string> names = ListFolder(bridge.folder);
  TakeRequests(bridge, names);
}

// The node folder's name is watched again once a folder is there: made
// again after a removal, or another one moved in.
void WatchFolderAgain(Bridge& bridge) {
  std::string path = bridge.folder.path;
  ReleaseReserve(bridge.reserve);
  int error = WatchFolder(path, bridge.folder);
  FillReserve(bridge.reserve);
  if (error != 0) {
    bridge.folder.path = path;
    bridge.folderRetry = Clock::now() + kFolderRetry;
    return;
  }
  bridge.folderLost = false;
  WriteBridgeLine(path + " is watched again");
  LookForRequests(bridge);
}

void HandleArrivals(Bridge& bridge) {
  if (bridge.folder.watchFd < 0) return;
  std::vector<std::string> names;
  bool folderGone = false, overflowed = false;
  int error = ReadArrivedNames(bridge.folder, names, folderGone, overflowed);
  if (error != 0)
    WriteBridgeLine("cannot watch " + bridge.folder.path + ": " +
                    Reason(error));
  if (overflowed) {
    WriteBridgeLine(bridge.folder.path +
                    ": more changes at once than the kernel queues; the "
                    "folder is looked at again");
    LookForRequests(bridge);
  }
  TakeRequests(bridge, names);
  if (folderGone) {
    UnwatchFolder(bridge.folder);
    bridge.folderLost = true;
    // Replaced already: watched again at once.
    WatchFolderAgain(bridge);
    if (bridge.folderLost) {
      WriteBridgeLine(bridge.folder.path +
                      " was removed or moved: KORVA.REQ can no longer be "
                      "seen until a folder is there again");
    }
  }
}

// DOSBox refused the caller's connection (`error`).
void TurnAwayNoBbs(Bridge& bridge, int error) {
  WriteBridgeLine("cannot reach DOSBox at " + bridge.dosboxAddress.text + ": " +
                  Reason(error) + "; caller " + bridge.caller.peer +
                  " told and closed");
  Leave(bridge, bridge.caller, kNoBbsMessage);
  EndCall(bridge);
}

// Starts a connection to the next of DOSBox's addresses, passing those
// refused at once. Returns 0 when one is under way, else the last errno.
int DialNextAddress(Bridge& bridge) {
  int error = ECONNREFUSED;
  while (bridge.dosboxTried < bridge.dosboxAddresses.size()) {
    bridge.dosboxAddress = bridge.dosboxAddresses[bridge.dosboxTried++];
    error = StartTcpConnect(bridge.dosboxAddress, bridge.dosbox.fd);
    if (error == 0) break;
  }
  bridge.dosbox.peer = bridge.dosboxAddress.text;
  return error;
}

// A new connection to DOSBox, which rings the BBS.
void Dial(Bridge& bridge) {
  bridge.line.redialDue = false;
  bridge.phase = Phase::kConnecting;
  bridge.dosboxTried = 0;
  int error = DialNextAddress(bridge);
  if (error != 0 && !RedialRefused(bridge.line, error, Clock::now())) {
    TurnAwayNoBbs(bridge, error);
    return;
  }
  bridge.dosbox.peer = bridge.dosboxAddress.text;
}

// The last steps of a call, in the order the BBS must see them: korva's
// end, then DOSBox's (the BBS has lost its carrier), and only then does
// KORVA.REQ go and the node take the next caller.
void Settle(Bridge& bridge) {
  bool lineClosing = bridge.line.state == LineState::kHangingUp;
  if (bridge.phase == Phase::kDoor) {
    if (!bridge.korvaEnded || lineClosing) return;
    bridge.korvaEnded = false;
    FinishDoor(bridge, bridge.korvaStatus);
    return;
  }
  if (bridge.phase != Phase::kHangingUp || lineClosing) return;
  if (bridge.caller.fd < 0) {
    EndCall(bridge);
    return;
  }
  StartDialing(bridge.line, Clock::now());
  Dial(bridge);
}

enum class HangUpBy { kCaller, kDosbox, kNobody };

// What a hang-up means on each side. The caller's: the door, if it runs,
// loses the caller and ends; DOSBox's connection is shut for sending, and
// DOSBox, at its next look, drops the BBS's carrier and closes its end,
// which is awaited (kNobody: the wait's bound passed). DOSBox's: with
// nothing said, DOSBox refused the call, which is dialed again for a few
// seconds; otherwise the BBS hung up, and the caller gets all it wrote
// before the close. Settle then ends the rest in order.
void HangUp(Bridge& bridge, HangUpBy by) {
  Clock::time_point now = Clock::now();
  if (by == HangUpBy::kCaller) {
    Drop(bridge.caller);
    if (bridge.phase == Phase::kDoor) {
      // korva is asked to end before its pipes close, so that it ends on
      // the signal rather than on a failed write it would report; its end
      // is awaited. Output first: korva, woken by the end of its input,
      // must find nobody reading.
      bridge.door.callerHungUp = true;
      AskChildToEnd(bridge.door.korva.pid);
      CloseDescriptor(bridge.door.korva.output);
      CloseDescriptor(bridge.door.korva.input);
    } else {
      // The call is over for the log and the limits; the next caller may
      // wait for the line.
      LogCallEnd(bridge);
      EndCallerCodec(bridge.codec);
    }
    if (bridge.line.state == LineState::kUp) {
      bridge.dosbox.pending.clear();
      StartHangUp(bridge.line, bridge.dosbox.fd, now);
      if (bridge.phase != Phase::kDoor) bridge.phase = Phase::kHangingUp;
    } else if (bridge.line.state != LineState::kHangingUp) {
      EndCall(bridge);  // DOSBox had not answered yet
    }
    Settle(bridge);
    return;
  }
  switch (TakeLineEnd(bridge.line, now)) {
    case LineEnd::kHungUp:
      if (by == HangUpBy::kNobody)
        WriteBridgeLine("DOSBox at " + bridge.dosboxAddress.text +
                        " did not end the call after the caller hung up; "
                        "closed");
      // What a caller waiting for the line typed stays.
      CloseDescriptor(bridge.dosbox.fd);
      Settle(bridge);
      return;
    case LineEnd::kRefused:
      CloseDescriptor(bridge.dosbox.fd);
      bridge.phase = Phase::kConnecting;
      bridge.dosbox.pending.insert(0, bridge.line.unanswered);
      bridge.line.unanswered.clear();
      return;
    case LineEnd::kRefusedForGood:
      WriteBridgeLine("DOSBox at " + bridge.dosboxAddress.text +
                      " ended the call at once for " +
                      std::to_string(kRedialSeconds) +
                      " s (it does while the BBS holds DTR low); caller " +
                      bridge.caller.peer + " told and closed");
      Leave(bridge, bridge.caller, kNoBbsMessage);
      EndCall(bridge);
      return;
    case LineEnd::kBbsHungUp:
      Drop(bridge.dosbox);
      Leave(bridge, bridge.caller, "");
      EndCall(bridge);
      return;
  }
}

// A redial or the bound of a hang-up, once its time has come.
void TendLine(Bridge& bridge) {
  if (!LineWaits(bridge.line) || Clock::now() < bridge.line.deadline) return;
  if (bridge.line.state == LineState::kHangingUp)
    HangUp(bridge, HangUpBy::kNobody);
  else
    Dial(bridge);
}

// The descriptors a call, a leaving connection or the reserve holds; the
// bridge's own few are not counted.
std::size_t HeldDescriptors(const Bridge& bridge) {
  std::size_t held = bridge.leaving.size() + ReservedCount(bridge.reserve);
  for (int fd : {bridge.caller.fd, bridge.dosbox.fd, bridge.door.korva.input,
                 bridge.door.korva.output})
    held += fd >= 0 ? 1 : 0;
  return held;
}

bool NoDescriptorFree(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS ||
         error == ENOMEM;
}

void TellTurnedAway(Bridge& bridge) {
  TurnedAway& counts = bridge.turnedAway;
  WriteBridgeLine(
      "turned away by the per-address limits so far: " +
      std::to_string(counts.overCalls) + " over --calls-per-address, " +
      std::to_string(counts.overRate) + " over --connects-per-minute");
  counts.untold = false;
  counts.lastTold = Clock::now();
}

// Counts a connection over a per-address limit; the first of them and then
// one a minute at most are told in the log.
void CountTurnedAway(Bridge& bridge, Admission admission) {
  TurnedAway& counts = bridge.turnedAway;
  bool first = counts.overCalls + counts.overRate == 0;
  ++(admission == Admission::kOverCalls ? counts.overCalls : counts.overRate);
  counts.untold = true;
  if (first || Clock::now() - counts.lastTold >= std::chrono::minutes(1))
    TellTurnedAway(bridge);
}

void TellBusy(Bridge& bridge) {
  TurnedAway& counts = bridge.turnedAway;
  WriteBridgeLine("callers turned away from the busy node so far: " +
                  std::to_string(counts.busy));
  counts.busyUntold = false;
  counts.busyTold = Clock::now();
}

// Counts a caller turned away from the busy node: the first is told with
// its address, then a count once a minute at most, and at the end.
void CountBusy(Bridge& bridge, const std::string& peer) {
  TurnedAway& counts = bridge.turnedAway;
  if (counts.busy++ == 0) {
    WriteBridgeLine("caller " + peer +
                    " turned away: node busy (more are counted)");
    counts.busyTold = Clock::now();
    return;
  }
  counts.busyUntold = true;
  if (Clock::now() - counts.busyTold >= std::chrono::minutes(1))
    TellBusy(bridge);
}

// Takes the callers waiting on `listenFd`, whose terminals use `charset`.
void AcceptCallers(Bridge& bridge, int listenFd, CallerCharset charset) {
  for (;;) {
    Connection incoming;
    int error = AcceptTcp(listenFd, incoming.fd, incoming.peer);
    if (error == EAGAIN || error == EWOULDBLOCK) return;
    if (NoDescriptorFree(error)) {
      bridge.acceptPaused = true;
      bridge.heldWhenPaused = HeldDescriptors(bridge);
      // Linux says so even with no caller waiting: the descriptor is
      // taken before the queue is looked at.
      WriteBridgeLine(
          "no descriptor left for another caller: " + Reason(error) +
          "; callers wait until one of the bridge's connections "
          "closes");
      return;
    }
    if (error != 0) {
      // A caller who left before being taken, or a network error.
      if (error != ECONNABORTED)
        WriteBridgeLine("cannot take a caller: " + Reason(error));
      return;
    }
    // The limits come first: a caller over them takes no node.
    std::string address = PeerAddress(incoming.peer);
    Admission admission = AdmitConnection(bridge.limits, address, Clock::now());
    if (admission != Admission::kAdmitted) {
      CountTurnedAway(bridge, admission);
      Leave(bridge, incoming,
            admission == Admission::kOverCalls ? kOverCallsMessage
                                               : kOverRateMessage);
      continue;
    }
    // While the last call hangs up, the next caller waits for the line.
    bool lineFreeSoon =
        bridge.phase == Phase::kHangingUp && bridge.caller.fd < 0;
    if (bridge.phase != Phase::kIdle && !lineFreeSoon) {
      CountBusy(bridge, incoming.peer);
      Leave(bridge, incoming, kBusyMessage);
      continue;
    }
    bridge.caller = std::move(incoming);
    CallerTook(bridge);
    StartAddressCall(bridge.limits, address);
    bridge.call.address = address;
    bridge.call.peer = bridge.caller.peer;
    bridge.call.started = Clock::now();
    StartCallerCodec(
        bridge.codec,
        bridge.options.raw ? CallerCodecKind::kRaw : CallerCodecKind::kTelnet,
        bridge.caller.pending, charset);
    if (bridge.phase == Phase::kIdle) {
      StartDialing(bridge.line, Clock::now());
      Dial(bridge);
    }
  }
}

void CallerHungUp(Bridge& bridge) { HangUp(bridge, HangUpBy::kCaller); }

void ReadCaller(Bridge& bridge) {
  // The caller's keys go to the BBS, or to the door while it runs.
  std::string dropped;
  std::string& into = bridge.phase != Phase::kDoor ? bridge.dosbox.pending
                      : bridge.door.korva.input >= 0
                          ? bridge.door.toKorva
                          : dropped;  // korva no longer reads
  std::string bytes;
  ReadOutcome outcome =
      ReadNow(bridge.caller.fd, bytes,
              kPendingLimit - std::min(kPendingLimit, into.size()));
  if (outcome == ReadOutcome::kEnd || outcome == ReadOutcome::kFailed) {
    CallerHungUp(bridge);
    return;
  }
  DecodeCaller(bridge.codec, bytes, into, bridge.caller.pending);
}

// `callerStuck`: the caller's buffer is full and it has taken nothing for
// kLingerTime.
void ReadDosbox(Bridge& bridge, bool callerStuck) {
  if (callerStuck && !bridge.dropping) {
    bridge.dropping = true;
    WriteBridgeLine("caller " + bridge.caller.peer + " has taken nothing for " +
                    std::to_string(kLingerTime.count()) +
                    " s: what the BBS sends is dropped until it takes some");
  }
  std::string bytes;
  ReadOutcome outcome = ReadNow(
      bridge.dosbox.fd, bytes,
      callerStuck ? kPendingLimit
                  : kPendingLimit -
                        std::min(kPendingLimit, bridge.caller.pending.size()));
  if (!bytes.empty()) NoteHeard(bridge.line);
  // After the caller's hang-up only DOSBox's end matters.
  if (bridge.line.state != LineState::kHangingUp && !callerStuck)
    EncodeForCaller(bridge.codec, bytes, bridge.caller.pending);
  if (outcome == ReadOutcome::kEnd || outcome == ReadOutcome::kFailed)
    HangUp(bridge, HangUpBy::kDosbox);
}

void FinishConnect(Bridge& bridge) {
  int error = FinishTcpConnect(bridge.dosbox.fd);
  // Not there: DOSBox's next address, if it has one.
  if (error != 0 && bridge.dosboxTried < bridge.dosboxAddresses.size()) {
    CloseDescriptor(bridge.dosbox.fd);
    error = DialNextAddress(bridge);
    if (error == 0) return;
  }
  if (error != 0 && RedialRefused(bridge.line, error, Clock::now())) {
    CloseDescriptor(bridge.dosbox.fd);  // what the caller sent stays
    return;
  }
  if (error != 0) {
    TurnAwayNoBbs(bridge, error);
    return;
  }
  LineMade(bridge.line, Clock::now());
  bridge.phase = Phase::kRelaying;
}

void WriteDosbox(Bridge& bridge) {
  // Kept, until the BBS says something, for a redial.
  std::string sent = bridge.line.heard ? std::string() : bridge.dosbox.pending;
  int error = WriteNow(bridge.dosbox.fd, bridge.dosbox.pending);
  if (!bridge.line.heard)
    NoteSent(bridge.line, std::string_view(sent).substr(
                              0, sent.size() - bridge.dosbox.pending.size()));
  if (error == 0) return;
  if (bridge.phase == Phase::kDoor) {
    // Seen again once the door is over, when DOSBox's end is read.
    bridge.dosbox.pending.clear();
    return;
  }
  HangUp(bridge, HangUpBy::kDosbox);
}

void ReadKorva(Bridge& bridge) {
  DoorRun& door = bridge.door;
  std::string bytes;
  ReadOutcome outcome = ReadNow(door.korva.output, bytes, kPendingLimit);
  if (outcome == ReadOutcome::kEnd || outcome == ReadOutcome::kFailed) {
    CloseDescriptor(door.korva.output);
    return;
  }
  EncodeForCaller(bridge.codec, bytes, bridge.caller.pending);
}

void WriteKorva(Bridge& bridge) {
  // korva that reads no more has ended or is ending: what the caller types
  // meanwhile is dropped.
  if (WriteNow(bridge.door.korva.input, bridge.door.toKorva) != 0) {
    CloseDescriptor(bridge.door.korva.input);
    bridge.door.toKorva.clear();
  }
}

void CollectKorva(Bridge& bridge) {
  int waitStatus = 0;
  if (bridge.phase == Phase::kDoor && !bridge.korvaEnded &&
      CollectChild(bridge.door.korva.pid, waitStatus)) {
    bridge.korvaEnded = true;
    bridge.korvaStatus = waitStatus;
    Settle(bridge);
  }
}

void HandleSignals(Bridge& bridge) {
  for (;;) {
    TakenSignal signal = TakeSignal(bridge.signalFd);
    if (signal.kind == SignalKind::kNone) return;
    if (signal.kind == SignalKind::kChildEnded)
      CollectKorva(bridge);
    else
      bridge.endSignal = signal.number;
  }
}

// Returns whether the entry is done with.
bool TendLeaving(Leaving& entry, bool readable, bool writable) {
  Connection& connection = entry.connection;
  if (Clock::now() >= entry.deadline) return true;
  if (!entry.shut && writable) {
    if (WriteNow(connection.fd, connection.pending) != 0) return true;
    if (connection.pending.empty()) {
      EndSending(connection.fd);
      entry.shut = true;
    }
  }
  if (readable) {
    std::string discarded;
    ReadOutcome outcome = ReadNow(connection.fd, discarded, kPendingLimit);
    if (outcome == ReadOutcome::kEnd || outcome == ReadOutcome::kFailed)
      return true;
  }
  return false;
}

// The BBS in the door must lose its carrier before KORVA.REQ goes, or it
// sends its menu into a dead line: DOSBox's connection is shut for sending
// and its end awaited, for a short while only, since the bridge is ending.
void AwaitDosboxsEnd(Bridge& bridge) {
  if (bridge.line.state == LineState::kUp) {
    bridge.dosbox.pending.clear();
    StartHangUp(bridge.line, bridge.dosbox.fd, Clock::now());
  }
  if (bridge.line.state != LineState::kHangingUp) return;
  Clock::time_point deadline = Clock::now() + kEndingHangUpTime;
  std::vector<Readiness> set(1);
  set[0].fd = bridge.dosbox.fd;
  set[0].wantRead = true;
  for (Clock::time_point now; (now = Clock::now()) < deadline;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    int error = WaitForReadiness(set, static_cast<int>(left.count()) + 1);
    if (error != 0 && error != EINTR) return;
    std::string discarded;
    ReadOutcome outcome = ReadNow(bridge.dosbox.fd, discarded, kPendingLimit);
    if (outcome == ReadOutcome::kEnd || outcome == ReadOutcome::kFailed) return;
  }
  WriteBridgeLine("DOSBox at " + bridge.dosboxAddress.text +
                  " did not end the call within " +
                  std::to_string(kEndingHangUpTime.count()) +
                  " s of the bridge's end; KORVA.REQ goes all the same");
}

void EndBridge(Bridge& bridge) {
  WriteBridgeLine("ending on " + SignalText(bridge.endSignal));
  if (bridge.phase == Phase::kDoor) {
    int waitStatus = bridge.korvaStatus;
    if (!bridge.korvaEnded) {
      AskChildToEnd(bridge.door.korva.pid);
      // A korva stopped on a full pipe must still see the signal's end.
      CloseDescriptor(bridge.door.korva.output);
      CloseDescriptor(bridge.door.korva.input);
      WaitForChild(bridge.door.korva.pid, kKorvaEndMs, waitStatus);
    }
    bridge.korvaEnded = false;
    Drop(bridge.caller);
    bridge.door.callerHungUp = false;
    AwaitDosboxsEnd(bridge);
    FinishDoor(bridge, waitStatus);
  }
  EndCall(bridge);
  // A request that came with the signal: the BBS waits until it is gone.
  HandleArrivals(bridge);
  for (Leaving& entry : bridge.leaving) Drop(entry.connection);
  bridge.leaving.clear();
  if (bridge.turnedAway.untold) TellTurnedAway(bridge);
  if (bridge.turnedAway.busyUntold) TellBusy(bridge);
  CloseDescriptor(bridge.listenFd);
  CloseDescriptor(bridge.listenUtf8Fd);
  CloseDescriptor(bridge.signalFd);
  UnwatchFolder(bridge.folder);
  ReleaseReserve(bridge.reserve);
}

// Slots of the poll set that are always there; leaving connections follow.
enum Slot {
  kSignals,
  kArrivals,
  kListener,
  kListenerUtf8,
  kCaller,
  kDosbox,
  kKorvaOut,
  kKorvaIn,
  kFixedSlots
};

void Watch(std::vector<Readiness>& set, int fd, bool read, bool write) {
  Readiness entry;
  entry.fd = fd;
  entry.wantRead = read && fd >= 0;
  entry.wantWrite = write && fd >= 0;
  set.push_back(entry);
}

// Until the first of the deadlines: the line's, a leaving connection's, the
// lost folder's next look, a stuck caller's.
int TimeoutMs(const Bridge& bridge) {
  std::vector<Clock::time_point> deadlines;
  if (LineWaits(bridge.line)) deadlines.push_back(bridge.line.deadline);
  for (const Leaving& entry : bridge.leaving)
    deadlines.push_back(entry.deadline);
  if (bridge.folderLost) deadlines.push_back(bridge.folderRetry);
  if (bridge.phase == Phase::kRelaying &&
      bridge.caller.pending.size() >= kPendingLimit)
    deadlines.push_back(bridge.callerTook + kLingerTime);
  if (deadlines.empty()) return -1;
  Clock::time_point first =
      *std::min_element(deadlines.begin(), deadlines.end());
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  first - Clock::now())
                  .count();
  return static_cast<int>(std::clamp<long long>(left + 1, 0, 60000));
}

void Serve(Bridge& bridge) {
  std::vector<Readiness> set;
  while (bridge.endSignal == 0) {
    const Phase phase = bridge.phase;
    const bool door = phase == Phase::kDoor;
    const bool callerRoom = bridge.caller.pending.size() < kPendingLimit;
    const bool callerStuck =
        !callerRoom && Clock::now() >= bridge.callerTook + kLingerTime;
    const bool lineClosing = bridge.line.state == LineState::kHangingUp;
    if (bridge.acceptPaused && HeldDescriptors(bridge) < bridge.heldWhenPaused)
      bridge.acceptPaused = false;
    if (bridge.folderLost && Clock::now() >= bridge.folderRetry)
      WatchFolderAgain(bridge);
    set.clear();
    Watch(set, bridge.signalFd, true, false);
    Watch(set, bridge.folder.watchFd, true, false);
    Watch(set, bridge.listenFd, !bridge.acceptPaused, false);
    Watch(set, bridge.listenUtf8Fd, !bridge.acceptPaused, false);
    Watch(set, bridge.caller.fd,
          // Read while DOSBox is still being reached too, so that a
          // caller who hangs up meanwhile frees the node at once. Not
          // while the caller's own bytes wait: its requests are answered.
          callerRoom &&
              (((phase == Phase::kRelaying || phase == Phase::kConnecting ||
                 phase == Phase::kHangingUp) &&
                bridge.dosbox.pending.size() < kPendingLimit) ||
               (door && bridge.door.toKorva.size() < kPendingLimit)),
          !bridge.caller.pending.empty());
    // A side that is not read, its buffer being full, is still watched for
    // its end.
    set[kCaller].wantEnd = bridge.caller.fd >= 0 && phase != Phase::kIdle &&
                           !set[kCaller].wantRead;
    Watch(set, bridge.dosbox.fd,
          (phase == Phase::kRelaying && (callerRoom || callerStuck)) ||
              lineClosing,
          !lineClosing &&
              (phase == Phase::kConnecting || !bridge.dosbox.pending.empty()));
    Watch(set, door ? bridge.door.korva.output : -1, callerRoom, false);
    Watch(set, door ? bridge.door.korva.input : -1, false,
          !bridge.door.toKorva.empty());
    for (const Leaving& entry : bridge.leaving)
      Watch(set, entry.connection.fd, true, !entry.shut);

    int error = WaitForReadiness(set, TimeoutMs(bridge));
    if (error != 0) {
      WriteBridgeLine("poll failed: " + Reason(error));
      continue;
    }
    // Each step checks that what it was polled for is still there: an
    // earlier step may have ended it.
    auto ready = [&](Slot slot, int fd) {
      return set[slot].fd >= 0 && set[slot].fd == fd;
    };
    if (set[kSignals].readable) HandleSignals(bridge);
    if (bridge.endSignal != 0) break;
    if (set[kArrivals].readable) HandleArrivals(bridge);
    if (ready(kDosbox, bridge.dosbox.fd) && set[kDosbox].writable &&
        bridge.line.state != LineState::kHangingUp) {
      if (bridge.phase == Phase::kConnecting)
        FinishConnect(bridge);
      else
        WriteDosbox(bridge);
    }
    if (ready(kDosbox, bridge.dosbox.fd) && set[kDosbox].readable &&
        (bridge.phase == Phase::kRelaying ||
         bridge.line.state == LineState::kHangingUp)) {
      ReadDosbox(bridge, callerStuck && bridge.phase == Phase::kRelaying);
    }
    if (ready(kKorvaOut, bridge.door.korva.output) && set[kKorvaOut].readable &&
        bridge.phase == Phase::kDoor) {
      ReadKorva(bridge);
    }
    if (ready(kCaller, bridge.caller.fd) && set[kCaller].writable) {
      std::size_t before = bridge.caller.pending.size();
      if (WriteNow(bridge.caller.fd, bridge.caller.pending) != 0)
        CallerHungUp(bridge);
      else if (bridge.caller.pending.size() < before)
        CallerTook(bridge);
    }
    if (ready(kCaller, bridge.caller.fd) && set[kCaller].readable &&
        bridge.phase == phase) {
      ReadCaller(bridge);
    }
    if (ready(kCaller, bridge.caller.fd) && set[kCaller].ended &&
        bridge.phase == phase) {
      CallerHungUp(bridge);
    }
    if (ready(kKorvaIn, bridge.door.korva.input) && set[kKorvaIn].writable &&
        bridge.phase == Phase::kDoor) {
      WriteKorva(bridge);
    }
    TendLine(bridge);
    // New callers after the call's own events: a hang-up seen in the same
    // round frees the node for them.
    if (set[kListener].readable)
      AcceptCallers(bridge, bridge.listenFd, CallerCharset::kCp437);
    if (set[kListenerUtf8].readable)
      AcceptCallers(bridge, bridge.listenUtf8Fd, CallerCharset::kUtf8);
    std::vector<Leaving> kept;
    for (std::size_t i = 0; i < bridge.leaving.size(); ++i) {
      Leaving& entry = bridge.leaving[i];
      std::size_t slot = kFixedSlots + i;
      bool polled = slot < set.size() && set[slot].fd == entry.connection.fd;
      if (TendLeaving(entry, polled && set[slot].readable,
                      polled && set[slot].writable)) {
        Drop(entry.connection);
      } else {
        kept.push_back(std::move(entry));
      }
    }
    bridge.leaving = std::move(kept);
  }
}

// A KORVA.REQ left from before the bridge started has no caller either,
// and a mark left by a bridge that was killed marks nothing.
void ClearOldRequests(Bridge& bridge) {
  FillReserve(bridge.reserve);
  for (const std::string& name : ListFolder(bridge.folder)) {
    EntryIdentity mark;
    if (name == kMarkName && IdentifyEntry(bridge.folder, name, mark) == 0 &&
        mark.regularFile && RemoveDoorRequest(bridge.folder, name, mark))
      WriteBridgeLine(bridge.folder.path + "/" + name +
                      " was left from an earlier run; removed");
    if (IsRequest(name)) TakeRequest(bridge, name);
  }
}

// The UTF-8 callers' listening socket, if asked for: false after one line
// when it cannot be had. `where` gets its part of the ready line.
bool ListenForUtf8(Bridge& bridge, std::string& where) {
  const BridgeOptions& options = bridge.options;
  if (options.listenUtf8Port.empty()) return true;
  std::string problem;
  TcpAddress address, bound;
  if (!ResolveTcpAddress(options.listenUtf8Host, options.listenUtf8Port, true,
                         address, problem)) {
    WriteBridgeLine("--listen-utf8 " + options.listenUtf8Host + ":" +
                    options.listenUtf8Port + ": " + problem);
    return false;
  }
  std::string_view step;
  int error = ListenTcp(address, bridge.listenUtf8Fd, bound, step);
  if (error != 0) {
    WriteBridgeLine("--listen-utf8 " + address.text + ": " +
                    ListenReason(error, step, options.listenUtf8Port));
    return false;
  }
  where = ", UTF-8 callers on " + bound.text;
  return true;
}

bool Start(Bridge& bridge) {
  const BridgeOptions& options = bridge.options;
  std::string problem;
  const std::vector<std::string> environment = ProcessEnvironment();
  for (std::string line :
       {NodeFolderProblem(options.nodeDir), DriveSettingProblem(environment),
        GtPathProblem(options.gtPath, options.nodeDir, environment)}) {
    if (!line.empty()) {
      WriteBridgeLine(line);
      return false;
    }
  }
  TcpAddress listenAddress, bound;
  if (!ResolveTcpAddress(options.listenHost, options.listenPort, true,
                         listenAddress, problem)) {
    WriteBridgeLine("--listen " + options.listenHost + ":" +
                    options.listenPort + ": " + problem);
    return false;
  }
  if (!ResolveTcpAddresses(options.dosboxHost, options.dosboxPort,
                           bridge.dosboxAddresses, problem)) {
    WriteBridgeLine("--dosbox " + options.dosboxHost + ":" +
                    options.dosboxPort + ": " + problem);
    return false;
  }
  bridge.dosboxAddress = bridge.dosboxAddresses.front();
  std::string dosboxWhere;
  for (const TcpAddress& address : bridge.dosboxAddresses)
    dosboxWhere += (dosboxWhere.empty() ? "" : " or ") + address.text;
  int error = WatchFolder(options.nodeDir, bridge.folder);
  if (error != 0) {
    WriteBridgeLine("--node " + options.nodeDir + ": " + Reason(error));
    return false;
  }
  error = OpenSignalQueue(bridge.signalFd);
  if (error != 0) {
    WriteBridgeLine("cannot take signals: " + Reason(error));
    return false;
  }
  std::string_view step;
  error = ListenTcp(listenAddress, bridge.listenFd, bound, step);
  if (error != 0) {
    WriteBridgeLine("--listen " + listenAddress.text + ": " +
                    ListenReason(error, step, options.listenPort));
    return false;
  }
  std::string utf8Where;
  if (!ListenForUtf8(bridge, utf8Where)) return false;
  bridge.limits.callsPerAddress = options.callsPerAddress;
  bridge.limits.connectsPerMinute = options.connectsPerMinute;
  // Ready once the line is out: an old request is already dealt with.
  ClearOldRequests(bridge);
  WriteBridgeLine("listening on " + bound.text + " for node " +
                  options.nodeDir + ", DOSBox at " + dosboxWhere + utf8Where);
  return true;
}

}  // namespace

int RunBridge(const BridgeOptions& options) {
  Bridge bridge;
  bridge.options = options;
  if (!Start(bridge)) {
    CloseDescriptor(bridge.listenFd);
    CloseDescriptor(bridge.listenUtf8Fd);
    CloseDescriptor(bridge.signalFd);
    UnwatchFolder(bridge.folder);
    return 1;
  }
  Serve(bridge);
  EndBridge(bridge);
  return 0;
}
