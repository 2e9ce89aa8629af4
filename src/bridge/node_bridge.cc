#include "bridge/node_bridge.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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
constexpr const char kAllBusyMessage[] =
    "Every node is busy; please call again later.\r\n";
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
// a busy BBS cannot use up the descriptors.
constexpr std::size_t kLeavingLimit = 16;
// korva ends promptly on SIGTERM; one that does not is killed.
constexpr auto kKorvaEndTime = std::chrono::seconds(5);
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

// The call on a node, for its line in the log when it ends.
struct CallRecord {
  std::string address;  // the caller's, without the port; empty: no call
  std::string peer;
  Clock::time_point started;
  int doorRuns = 0;
  // The nodes whose DOSBox did not take this call, by index.
  std::vector<bool> passedOver;
};

// Callers turned away for one reason: counted, and told in a line at most
// once a minute and at the end; the first is told with its address.
struct TurnedAwayCount {
  unsigned long count = 0;
  bool untold = false;  // counted since the last line
  Clock::time_point told;
};

// Connections turned away by the per-address limits, counted likewise
// (one line for both limits), and callers no node could take.
struct TurnedAway {
  unsigned long overCalls = 0, overRate = 0;
  bool untold = false;
  Clock::time_point lastTold;
  TurnedAwayCount busy, noAnswer;
};

// One node of the BBS: its folder, its DOSBox, and the call on it.
struct Node {
  std::size_t index = 0;
  std::string name;  // "node N (DIR)", as lines name it
  NodeOptions options;
  // Every address of --dosbox, tried in turn at each dial; the one tried
  // last.
  std::vector<TcpAddress> dosboxAddresses;
  std::size_t dosboxTried = 0;
  TcpAddress dosboxAddress;
  // Cleared when DOSBox did not take a call (the log says so once), set
  // when the BBS speaks again: a node that does not answer is tried only
  // when no other node is free.
  bool answering = true;
  WatchedFolder folder;
  CallRecord call;
  Phase phase = Phase::kIdle;
  Connection caller;
  // Every byte from and to the caller goes through it, for the whole call.
  // Held apart: libtelnet keeps its address, and a call that moves to the
  // next node takes its codec along.
  std::unique_ptr<CallerCodec> codec = std::make_unique<CallerCodec>();
  Connection dosbox;
  ModemLine line;
  DoorRun door;
  // korva has been collected; KORVA.REQ waits for DOSBox's end.
  bool korvaEnded = false;
  int korvaStatus = 0;
  // The node folder was removed or moved: its name is looked at again at
  // folderRetry until a folder is there.
  bool folderLost = false;
  Clock::time_point folderRetry;
  // When the caller last took bytes (or came): one whose buffer is full and
  // who has taken nothing for kLingerTime is stuck, and what DOSBox sends is
  // read and dropped, so that DOSBox's end (behind those bytes) is seen.
  Clock::time_point callerTook;
  bool dropping = false;
  // A request seen before its writer wrote its line: taken when its name
  // comes again, once the writer has closed it.
  bool requestUnfinished = false;
  EntryIdentity unfinished;
};

struct Bridge {
  BridgeOptions options;
  // In the order given; made once at the start, never resized.
  std::vector<Node> nodes;
  int listenFd = -1;
  int listenUtf8Fd = -1;  // UTF-8 callers; -1 without --listen-utf8
  AddressLimits limits;
  TurnedAway turnedAway;
  int signalFd = -1;
  std::vector<Leaving> leaving;
  // Set when accept found no descriptor free: the listener is not polled
  // (it stays readable, and asking again would spin) until the bridge holds
  // fewer descriptors than it did then.
  bool acceptPaused = false;
  std::size_t heldWhenPaused = 0;
  DescriptorReserve reserve;
  int endSignal = 0;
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
void LogCallEnd(Bridge& bridge, Node& node) {
  CallRecord& call = node.call;
  if (call.address.empty()) return;
  double seconds =
      std::chrono::duration<double>(Clock::now() - call.started).count();
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.3f s", seconds);
  WriteBridgeLine("call: " + node.name + ", caller " + call.peer + ", " +
                  duration + ", " + std::to_string(call.doorRuns) +
                  (call.doorRuns == 1 ? " door run" : " door runs"));
  EndAddressCall(bridge.limits, call.address);
  call = CallRecord();
}

// The caller is gone or sent away: the node is free.
void EndCall(Bridge& bridge, Node& node) {
  LogCallEnd(bridge, node);
  Drop(node.caller);
  EndCallerCodec(*node.codec);
  Drop(node.dosbox);
  LineDown(node.line);
  node.dropping = false;
  node.phase = Phase::kIdle;
  // A request half written for this call is not the next one's.
  node.requestUnfinished = false;
}

void CallerTook(Node& node) {
  node.callerTook = Clock::now();
  node.dropping = false;
}

// korva has ended and been collected: the run is logged, KORVA.REQ goes,
// and the caller, if still there, is back with the BBS.
void FinishDoor(Bridge& bridge, Node& node, int waitStatus) {
  DoorRun& door = node.door;
  // What korva wrote before it ended is all in the pipe now.
  if (door.korva.output >= 0 && node.caller.fd >= 0) {
    std::string bytes;
    while (ReadNow(door.korva.output, bytes, kPendingLimit) ==
           ReadOutcome::kBytes) {
    }
    EncodeForCaller(*node.codec, bytes, node.caller.pending);
  }
  CloseDescriptor(door.korva.input);
  CloseDescriptor(door.korva.output);
  FillReserve(bridge.reserve);
  // KORVA.REQ goes before the line: whoever waits for the line (a test, a
  // log watcher) finds it gone.
  ReleaseDoorRequest(door, node.folder);
  WriteBridgeLine(DoorRunLine(door, node.name, waitStatus));
  node.door = DoorRun();
  if (node.caller.fd >= 0) {
    node.phase = Phase::kRelaying;
  } else {
    EndCall(bridge, node);
  }
}

void StartDoor(Bridge& bridge, Node& node, const std::string& name,
               const EntryIdentity& identity,
               const std::vector<std::string>& switches) {
  DoorRun& door = node.door;
  door = DoorRun();
  door.request = identity;
  door.requestName = name;
  door.switches = switches;
  door.caller = node.caller.peer;
  // The mark and the pipes take the reserve's descriptors, which no caller
  // can hold (TakeRequests has released it).
  std::string problem =
      StartDoorRun(door, node.folder, bridge.options.korva,
                   DoorEnvironment(ProcessEnvironment(), node.options.gtPath));
  if (!problem.empty()) {
    WriteBridgeLine(problem + "; the caller " + door.caller +
                    " is back at the BBS");
    node.caller.pending += kNoDoorMessage;
    RemoveDoorRequest(node.folder, name, identity);
    door = DoorRun();
    return;
  }
  node.phase = Phase::kDoor;
}

// What DOSBox sent before the BBS asked for the door (its last line, a
// screen clear) reaches the caller before the door's first byte; DOSBox is
// not read again until the door is over.
void ReadDosboxBeforeDoor(Node& node) {
  std::string bytes;
  while (node.caller.pending.size() + bytes.size() < kPendingLimit &&
         ReadNow(node.dosbox.fd, bytes,
                 kPendingLimit - node.caller.pending.size() - bytes.size()) ==
             ReadOutcome::kBytes) {
  }
  EncodeForCaller(*node.codec, bytes, node.caller.pending);
}

void TakeRequest(Bridge& bridge, Node& node, const std::string& name) {
  EntryIdentity identity;
  // Gone already: nothing was asked of us after all.
  if (IdentifyEntry(node.folder, name, identity) != 0) return;
  std::string path = node.folder.path + "/" + name;
  if (!identity.regularFile) {
    WriteBridgeLine(path + " is not a regular file; left alone");
    return;
  }
  if (node.phase == Phase::kDoor) return;
  if (node.phase != Phase::kRelaying) {
    if (RemoveDoorRequest(node.folder, name, identity))
      WriteBridgeLine(path + " appeared with no caller on the node; removed");
    return;
  }
  std::string bytes;
  int error =
      ReadEntryStart(node.folder, name, identity, kRequestMax + 1, bytes);
  // Gone or replaced: the new one's arrival comes next.
  if (error == ENOENT || error == ESTALE) return;
  if (error != 0) {
    WriteBridgeLine("cannot read " + path + ": " + Reason(error) +
                    "; the door runs without switches");
    bytes.clear();
  } else if (!RequestComplete(bytes) &&
             !(node.requestUnfinished &&
               node.unfinished.device == identity.device &&
               node.unfinished.inode == identity.inode)) {
    node.requestUnfinished = true;
    node.unfinished = identity;
    return;
  }
  node.requestUnfinished = false;
  DoorRequest request = ReadDoorRequest(bytes);
  if (std::string line = RefusalLine(request, path); !line.empty())
    WriteBridgeLine(line);
  ReadDosboxBeforeDoor(node);
  StartDoor(bridge, node, name, identity, request.switches);
  if (node.phase == Phase::kDoor) ++node.call.doorRuns;
}

bool IsRequest(const std::string& name) {
  return SameIgnoringCase(name, kRequestName);
}

// The requests among `names`, taken with the reserve's descriptors free
// for reading them, the mark and korva's pipes.
void TakeRequests(Bridge& bridge, Node& node,
                  const std::vector<std::string>& names) {
  ReleaseReserve(bridge.reserve);
  for (const std::string& name : names)
    if (IsRequest(name)) TakeRequest(bridge, node, name);
  FillReserve(bridge.reserve);
}

// A request in the folder as it is now, whatever arrivals were missed.
void LookForRequests(Bridge& bridge, Node& node) {
  ReleaseReserve(bridge.reserve);
  std::vector<std::string> names = ListFolder(node.folder);
  TakeRequests(bridge, node, names);
}

// The node folder's name is watched again once a folder is there: made
// again after a removal, or another one moved in.
void WatchFolderAgain(Bridge& bridge, Node& node) {
  std::string path = node.folder.path;
  ReleaseReserve(bridge.reserve);
  int error = WatchFolder(path, node.folder);
  FillReserve(bridge.reserve);
  if (error != 0) {
    node.folder.path = path;
    node.folderRetry = Clock::now() + kFolderRetry;
    return;
  }
  node.folderLost = false;
  WriteBridgeLine(path + " is watched again");
  LookForRequests(bridge, node);
}

void HandleArrivals(Bridge& bridge, Node& node) {
  if (node.folder.watchFd < 0) return;
  std::vector<std::string> names;
  bool folderGone = false, overflowed = false;
  int error = ReadArrivedNames(node.folder, names, folderGone, overflowed);
  if (error != 0)
    WriteBridgeLine("cannot watch " + node.folder.path + ": " + Reason(error));
  if (overflowed) {
    WriteBridgeLine(node.folder.path +
                    ": more changes at once than the kernel queues; the "
                    "folder is looked at again");
    LookForRequests(bridge, node);
  }
  TakeRequests(bridge, node, names);
  if (folderGone) {
    UnwatchFolder(node.folder);
    node.folderLost = true;
    // Replaced already: watched again at once.
    WatchFolderAgain(bridge, node);
    if (node.folderLost) {
      WriteBridgeLine(node.folder.path +
                      " was removed or moved: KORVA.REQ can no longer be "
                      "seen until a folder is there again");
    }
  }
}

void TellCount(TurnedAwayCount& counted, const std::string& what) {
  WriteBridgeLine("callers turned away " + what +
                  " so far: " + std::to_string(counted.count));
  counted.untold = false;
  counted.told = Clock::now();
}

// Counts a caller turned away (`why`): the first is told with its address,
// then a count (callers turned away `what`) once a minute at most, and at
// the end.
void CountCaller(TurnedAwayCount& counted, const std::string& peer,
                 const std::string& why, const std::string& what) {
  if (counted.count++ == 0) {
    WriteBridgeLine("caller " + peer + " turned away: " + why +
                    " (more are counted)");
    counted.told = Clock::now();
    return;
  }
  counted.untold = true;
  if (Clock::now() - counted.told >= std::chrono::minutes(1))
    TellCount(counted, what);
}

std::string BusyCount(const Bridge& bridge) {
  return bridge.nodes.size() == 1 ? "from the busy node"
                                  : "with every node busy";
}

constexpr const char kNoAnswerCount[] = "with no node answering";

// Whether a new caller, or the call `call` passed over by some nodes, may
// take the node: none holds a call on it (its last may still hang up).
bool NodeFree(const Node& node, const CallRecord* call) {
  if (call != nullptr && call->passedOver[node.index]) return false;
  return node.phase == Phase::kIdle ||
         (node.phase == Phase::kHangingUp && node.caller.fd < 0 &&
          node.call.address.empty());
}

// The node a caller gets: the first free one in the order given; one still
// hanging up its last call, or one that did not answer its last, only when
// no other is free. Null when none is free.
Node* FreeNode(Bridge& bridge, const CallRecord* call) {
  Node* best = nullptr;
  int bestRank = 3;
  for (Node& node : bridge.nodes) {
    if (!NodeFree(node, call)) continue;
    int rank = !node.answering ? 2 : node.phase == Phase::kIdle ? 0 : 1;
    if (rank < bestRank) {
      best = &node;
      bestRank = rank;
    }
  }
  return best;
}

// Once, until it answers again: the node's DOSBox did not take a call
// (`why`).
void NoteNotAnswering(Node& node, const std::string& why) {
  if (!node.answering) return;
  node.answering = false;
  WriteBridgeLine(node.name + " does not answer: " + why +
                  "; tried again when no other node is free");
}

void NoteAnswering(Node& node) {
  if (node.answering) return;
  node.answering = true;
  WriteBridgeLine(node.name + " answers again");
}

void Dial(Bridge& bridge, Node& node);

// The call goes from `from`, whose DOSBox did not take it, to `to`, with
// what the caller sent for the BBS.
void PassCall(Bridge& bridge, Node& from, Node& to) {
  std::string typed = std::move(from.line.unanswered) + from.dosbox.pending;
  Drop(from.dosbox);
  to.caller = std::move(from.caller);
  from.caller = Connection();
  std::swap(to.codec, from.codec);
  to.call = std::move(from.call);
  from.call = CallRecord();
  to.callerTook = from.callerTook;
  to.dropping = false;
  EndCall(bridge, from);
  to.dosbox.pending = std::move(typed);
  // A node still hanging up dials when its line is free.
  if (to.phase == Phase::kIdle) {
    StartDialing(to.line, Clock::now());
    Dial(bridge, to);
  }
}

// The node's DOSBox did not take the call (`why`): the caller goes to the
// next free node it has not tried. False when there is none. A node
// `resting` after its own last call is passed over without a line.
bool PassOver(Bridge& bridge, Node& node, const std::string& why,
              bool resting) {
  node.call.passedOver[node.index] = true;
  Node* next = FreeNode(bridge, &node.call);
  if (next == nullptr) return false;
  if (!resting) NoteNotAnswering(node, why);
  PassCall(bridge, node, *next);
  return true;
}

// No node takes the call: the caller is told, and the node is free.
void TurnAwayNoAnswer(Bridge& bridge, Node& node, const std::string& why) {
  NoteNotAnswering(node, why);
  CountCaller(bridge.turnedAway.noAnswer, node.caller.peer, "no node answers",
              kNoAnswerCount);
  Leave(bridge, node.caller, kNoBbsMessage);
  // Counted, not a call of the node's: no line of its own.
  EndAddressCall(bridge.limits, node.call.address);
  node.call = CallRecord();
  EndCall(bridge, node);
}

std::string Unreachable(const Node& node, int error) {
  return "cannot reach DOSBox at " + node.dosboxAddress.text + ": " +
         Reason(error);
}

// DOSBox refused the connection itself (`error`): the next node, or this
// one again shortly after its last call, or the caller is told.
void ConnectFailed(Bridge& bridge, Node& node, int error) {
  CloseDescriptor(node.dosbox.fd);
  if (PassOver(bridge, node, Unreachable(node, error),
               LineResting(node.line, Clock::now())))
    return;
  // What the caller sent stays for the redial.
  if (RedialRefused(node.line, error, Clock::now())) return;
  TurnAwayNoAnswer(bridge, node, Unreachable(node, error));
}

// Starts a connection to the next of DOSBox's addresses, passing those
// refused at once. Returns 0 when one is under way, else the last errno.
int DialNextAddress(Node& node) {
  int error = ECONNREFUSED;
  while (node.dosboxTried < node.dosboxAddresses.size()) {
    node.dosboxAddress = node.dosboxAddresses[node.dosboxTried++];
    error = StartTcpConnect(node.dosboxAddress, node.dosbox.fd);
    if (error == 0) break;
  }
  node.dosbox.peer = node.dosboxAddress.text;
  return error;
}

// A new connection to DOSBox, which rings the BBS.
void Dial(Bridge& bridge, Node& node) {
  node.phase = Phase::kConnecting;
  node.dosboxTried = 0;
  int error = DialNextAddress(node);
  if (error != 0) {
    ConnectFailed(bridge, node, error);
    return;
  }
  ConnectStarted(node.line, Clock::now());
}

// The last steps of a call, in the order the BBS must see them: korva's
// end, then DOSBox's (the BBS has lost its carrier), and only then does
// KORVA.REQ go and the node take the next caller.
void Settle(Bridge& bridge, Node& node) {
  bool lineClosing = node.line.state == LineState::kHangingUp;
  if (node.phase == Phase::kDoor) {
    if (!node.korvaEnded || lineClosing) return;
    node.korvaEnded = false;
    FinishDoor(bridge, node, node.korvaStatus);
    return;
  }
  if (node.phase != Phase::kHangingUp || lineClosing) return;
  if (node.caller.fd < 0) {
    EndCall(bridge, node);
    return;
  }
  StartDialing(node.line, Clock::now());
  Dial(bridge, node);
}

enum class HangUpBy { kCaller, kDosbox, kNobody };

// What a hang-up means on each side. The caller's: the door, if it runs,
// loses the caller and ends; DOSBox's connection is shut for sending, and
// DOSBox, at its next look, drops the BBS's carrier and closes its end,
// which is awaited (kNobody: the wait's bound passed). DOSBox's: with
// nothing said, DOSBox refused the call, which goes to the next free node
// or is dialed again for a few seconds; otherwise the BBS hung up, and the
// caller gets all it wrote before the close. Settle then ends the rest in
// order.
void HangUp(Bridge& bridge, Node& node, HangUpBy by) {
  Clock::time_point now = Clock::now();
  if (by == HangUpBy::kCaller) {
    Drop(node.caller);
    if (node.phase == Phase::kDoor) {
      // korva is asked to end before its pipes close, so that it ends on
      // the signal rather than on a failed write it would report; its end
      // is awaited. Output first: korva, woken by the end of its input,
      // must find nobody reading.
      node.door.callerHungUp = true;
      AskChildToEnd(node.door.korva.pid);
      CloseDescriptor(node.door.korva.output);
      CloseDescriptor(node.door.korva.input);
    } else {
      // The call is over for the log and the limits; the next caller may
      // wait for the line.
      LogCallEnd(bridge, node);
      EndCallerCodec(*node.codec);
    }
    if (node.line.state == LineState::kUp) {
      node.dosbox.pending.clear();
      StartHangUp(node.line, node.dosbox.fd, now);
      if (node.phase != Phase::kDoor) node.phase = Phase::kHangingUp;
    } else if (node.line.state != LineState::kHangingUp) {
      EndCall(bridge, node);  // DOSBox had not answered yet
    }
    Settle(bridge, node);
    return;
  }
  const std::string atOnce =
      "DOSBox at " + node.dosboxAddress.text + " ended the call at once";
  const std::string why = " (it does while the BBS holds DTR low)";
  const bool resting = LineResting(node.line, now);
  switch (TakeLineEnd(node.line, now)) {
    case LineEnd::kHungUp:
      if (by == HangUpBy::kNobody)
        WriteBridgeLine("DOSBox at " + node.dosboxAddress.text +
                        " did not end the call after the caller hung up; "
                        "closed");
      // What a caller waiting for the line typed stays.
      CloseDescriptor(node.dosbox.fd);
      Settle(bridge, node);
      return;
    case LineEnd::kRefused:
      if (PassOver(bridge, node, atOnce + why, resting)) return;
      CloseDescriptor(node.dosbox.fd);
      node.phase = Phase::kConnecting;
      node.dosbox.pending.insert(0, node.line.unanswered);
      node.line.unanswered.clear();
      return;
    case LineEnd::kRefusedForGood: {
      std::string atOnceForLong =
          atOnce + " for " + std::to_string(kRedialSeconds) + " s" + why;
      if (PassOver(bridge, node, atOnceForLong, false)) return;
      TurnAwayNoAnswer(bridge, node, atOnceForLong);
      return;
    }
    case LineEnd::kBbsHungUp:
      Drop(node.dosbox);
      Leave(bridge, node.caller, "");
      EndCall(bridge, node);
      return;
  }
}

// A redial, the bound of a connection or of a hang-up, once its time has
// come.
void TendLine(Bridge& bridge, Node& node) {
  if (!LineWaits(node.line) || Clock::now() < node.line.deadline) return;
  if (node.line.state == LineState::kHangingUp) {
    HangUp(bridge, node, HangUpBy::kNobody);
  } else if (node.line.redialDue) {
    Dial(bridge, node);
  } else {
    ConnectFailed(bridge, node, ETIMEDOUT);
  }
}

// The descriptors a call, a leaving connection or the reserve holds; the
// bridge's own few are not counted.
std::size_t HeldDescriptors(const Bridge& bridge) {
  std::size_t held = bridge.leaving.size() + ReservedCount(bridge.reserve);
  for (const Node& node : bridge.nodes)
    for (int fd : {node.caller.fd, node.dosbox.fd, node.door.korva.input,
                   node.door.korva.output})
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
    Node* node = FreeNode(bridge, nullptr);
    if (node == nullptr) {
      bool one = bridge.nodes.size() == 1;
      CountCaller(bridge.turnedAway.busy, incoming.peer,
                  one ? "node busy" : "every node busy", BusyCount(bridge));
      Leave(bridge, incoming, one ? kBusyMessage : kAllBusyMessage);
      continue;
    }
    node->caller = std::move(incoming);
    CallerTook(*node);
    StartAddressCall(bridge.limits, address);
    node->call.address = address;
    node->call.peer = node->caller.peer;
    node->call.started = Clock::now();
    node->call.passedOver.assign(bridge.nodes.size(), false);
    StartCallerCodec(
        *node->codec,
        bridge.options.raw ? CallerCodecKind::kRaw : CallerCodecKind::kTelnet,
        node->caller.pending, charset);
    // While the last call hangs up, the caller waits for the line.
    if (node->phase == Phase::kIdle) {
      StartDialing(node->line, Clock::now());
      Dial(bridge, *node);
    }
  }
}

void CallerHungUp(Bridge& bridge, Node& node) {
  HangUp(bridge, node, HangUpBy::kCaller);
}

void ReadCaller(Bridge& bridge, Node& node) {
  // The caller's keys go to the BBS, or to the door while it runs.
  std::string dropped;
  std::string& into = node.phase != Phase::kDoor ? node.dosbox.pending
                      : node.door.korva.input >= 0
                          ? node.door.toKorva
                          : dropped;  // korva no longer reads
  std::string bytes;
  ReadOutcome outcome =
      ReadNow(node.caller.fd, bytes,
              kPendingLimit - std::min(kPendingLimit, into.size()));
  if (outcome == ReadOutcome::kEnd || outcome == ReadOutcome::kFailed) {
    CallerHungUp(bridge, node);
    return;
  }
  DecodeCaller(*node.codec, bytes, into, node.caller.pending);
}

// `callerStuck`: the caller's buffer is full and it has taken nothing for
// kLingerTime.
void ReadDosbox(Bridge& bridge, Node& node, bool callerStuck) {
  if (callerStuck && !node.dropping) {
    node.dropping = true;
    WriteBridgeLine("caller " + node.caller.peer + " has taken nothing for " +
                    std::to_string(kLingerTime.count()) +
                    " s: what the BBS sends is dropped until it takes some");
  }
  std::string bytes;
  ReadOutcome outcome = ReadNow(
      node.dosbox.fd, bytes,
      callerStuck ? kPendingLimit
                  : kPendingLimit -
                        std::min(kPendingLimit, node.caller.pending.size()));
  if (!bytes.empty()) {
    NoteHeard(node.line);
    NoteAnswering(node);
  }
  // After the caller's hang-up only DOSBox's end matters.
  if (node.line.state != LineState::kHangingUp && !callerStuck)
    EncodeForCaller(*node.codec, bytes, node.caller.pending);
  if (outcome == ReadOutcome::kEnd || outcome == ReadOutcome::kFailed)
    HangUp(bridge, node, HangUpBy::kDosbox);
}

void FinishConnect(Bridge& bridge, Node& node) {
  int error = FinishTcpConnect(node.dosbox.fd);
  // Not there: DOSBox's next address, if it has one.
  if (error != 0 && node.dosboxTried < node.dosboxAddresses.size()) {
    CloseDescriptor(node.dosbox.fd);
    error = DialNextAddress(node);
    if (error == 0) return;
  }
  if (error != 0) {
    ConnectFailed(bridge, node, error);
    return;
  }
  LineMade(node.line, Clock::now());
  node.phase = Phase::kRelaying;
}

void WriteDosbox(Bridge& bridge, Node& node) {
  // Kept, until the BBS says something, for a redial.
  std::string sent = node.line.heard ? std::string() : node.dosbox.pending;
  int error = WriteNow(node.dosbox.fd, node.dosbox.pending);
  if (!node.line.heard)
    NoteSent(node.line, std::string_view(sent).substr(
                            0, sent.size() - node.dosbox.pending.size()));
  if (error == 0) return;
  if (node.phase == Phase::kDoor) {
    // Seen again once the door is over, when DOSBox's end is read.
    node.dosbox.pending.clear();
    return;
  }
  HangUp(bridge, node, HangUpBy::kDosbox);
}

void ReadKorva(Node& node) {
  DoorRun& door = node.door;
  std::string bytes;
  ReadOutcome outcome = ReadNow(door.korva.output, bytes, kPendingLimit);
  if (outcome == ReadOutcome::kEnd || outcome == ReadOutcome::kFailed) {
    CloseDescriptor(door.korva.output);
    return;
  }
  EncodeForCaller(*node.codec, bytes, node.caller.pending);
}

void WriteKorva(Node& node) {
  // korva that reads no more has ended or is ending: what the caller types
  // meanwhile is dropped.
  if (WriteNow(node.door.korva.input, node.door.toKorva) != 0) {
    CloseDescriptor(node.door.korva.input);
    node.door.toKorva.clear();
  }
}

void CollectKorvas(Bridge& bridge) {
  for (Node& node : bridge.nodes) {
    int waitStatus = 0;
    if (node.phase == Phase::kDoor && !node.korvaEnded &&
        CollectChild(node.door.korva.pid, waitStatus)) {
      node.korvaEnded = true;
      node.korvaStatus = waitStatus;
      Settle(bridge, node);
    }
  }
}

void HandleSignals(Bridge& bridge) {
  for (;;) {
    TakenSignal signal = TakeSignal(bridge.signalFd);
    if (signal.kind == SignalKind::kNone) return;
    if (signal.kind == SignalKind::kChildEnded)
      CollectKorvas(bridge);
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

int MillisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - Clock::now())
                  .count();
  return static_cast<int>(std::clamp<long long>(left + 1, 0, 60000));
}

// A BBS in the door must lose its carrier before KORVA.REQ goes, or it
// sends its menu into a dead line: each such node's connection is shut for
// sending and DOSBox's end awaited, all at once and for a short while
// only, since the bridge is ending.
void AwaitDosboxsEnd(Bridge& bridge) {
  std::vector<Node*> closing;
  for (Node& node : bridge.nodes) {
    if (node.phase != Phase::kDoor) continue;
    if (node.line.state == LineState::kUp) {
      node.dosbox.pending.clear();
      StartHangUp(node.line, node.dosbox.fd, Clock::now());
    }
    if (node.line.state == LineState::kHangingUp) closing.push_back(&node);
  }
  Clock::time_point deadline = Clock::now() + kEndingHangUpTime;
  std::vector<Readiness> set;
  while (!closing.empty() && Clock::now() < deadline) {
    set.assign(closing.size(), Readiness());
    for (std::size_t i = 0; i < closing.size(); ++i) {
      set[i].fd = closing[i]->dosbox.fd;
      set[i].wantRead = true;
    }
    int error = WaitForReadiness(set, MillisecondsUntil(deadline));
    if (error != 0 && error != EINTR) break;
    std::vector<Node*> still;
    for (std::size_t i = 0; i < closing.size(); ++i) {
      std::string discarded;
      ReadOutcome outcome = set[i].readable ? ReadNow(closing[i]->dosbox.fd,
                                                      discarded, kPendingLimit)
                                            : ReadOutcome::kNothingYet;
      if (outcome != ReadOutcome::kEnd && outcome != ReadOutcome::kFailed)
        still.push_back(closing[i]);
    }
    closing = std::move(still);
  }
  for (Node* node : closing)
    WriteBridgeLine("DOSBox at " + node->dosboxAddress.text + " (" +
                    node->name + ") did not end the call within " +
                    std::to_string(kEndingHangUpTime.count()) +
                    " s of the bridge's end; KORVA.REQ goes all the same");
}

void EndBridge(Bridge& bridge) {
  WriteBridgeLine("ending on " + SignalText(bridge.endSignal));
  // Every running korva is asked to end first, then each is waited for
  // within one bound.
  for (Node& node : bridge.nodes) {
    if (node.phase != Phase::kDoor || node.korvaEnded) continue;
    AskChildToEnd(node.door.korva.pid);
    // A korva stopped on a full pipe must still see the signal's end.
    CloseDescriptor(node.door.korva.output);
    CloseDescriptor(node.door.korva.input);
  }
  Clock::time_point korvaDeadline = Clock::now() + kKorvaEndTime;
  for (Node& node : bridge.nodes) {
    if (node.phase != Phase::kDoor) continue;
    if (!node.korvaEnded)
      WaitForChild(node.door.korva.pid, MillisecondsUntil(korvaDeadline),
                   node.korvaStatus);
    node.korvaEnded = false;
    Drop(node.caller);
    node.door.callerHungUp = false;
  }
  AwaitDosboxsEnd(bridge);
  for (Node& node : bridge.nodes) {
    if (node.phase == Phase::kDoor) FinishDoor(bridge, node, node.korvaStatus);
    EndCall(bridge, node);
    // A request that came with the signal: the BBS waits until it is gone.
    HandleArrivals(bridge, node);
  }
  for (Leaving& entry : bridge.leaving) Drop(entry.connection);
  bridge.leaving.clear();
  TurnedAway& counts = bridge.turnedAway;
  if (counts.untold) TellTurnedAway(bridge);
  if (counts.busy.untold) TellCount(counts.busy, BusyCount(bridge));
  if (counts.noAnswer.untold) TellCount(counts.noAnswer, kNoAnswerCount);
  CloseDescriptor(bridge.listenFd);
  CloseDescriptor(bridge.listenUtf8Fd);
  CloseDescriptor(bridge.signalFd);
  for (Node& node : bridge.nodes) UnwatchFolder(node.folder);
  ReleaseReserve(bridge.reserve);
}

// The poll set: the bridge's own slots, then each node's, then the
// leaving connections.
enum Slot { kSignals, kListener, kListenerUtf8, kBridgeSlots };
enum NodeSlot { kArrivals, kCaller, kDosbox, kKorvaOut, kKorvaIn, kNodeSlots };

void Watch(std::vector<Readiness>& set, int fd, bool read, bool write) {
  Readiness entry;
  entry.fd = fd;
  entry.wantRead = read && fd >= 0;
  entry.wantWrite = write && fd >= 0;
  set.push_back(entry);
}

// What a node was polled for in this round: its events are taken only if
// it is still so.
struct NodeRound {
  Phase phase = Phase::kIdle;
  bool callerStuck = false;
};

NodeRound WatchNode(std::vector<Readiness>& set, const Node& node) {
  NodeRound round;
  const Phase phase = round.phase = node.phase;
  const bool door = phase == Phase::kDoor;
  const bool callerRoom = node.caller.pending.size() < kPendingLimit;
  round.callerStuck =
      !callerRoom && Clock::now() >= node.callerTook + kLingerTime;
  const bool lineClosing = node.line.state == LineState::kHangingUp;
  Watch(set, node.folder.watchFd, true, false);
  std::size_t callerSlot = set.size();
  Watch(set, node.caller.fd,
        // Read while DOSBox is still being reached too, so that a caller
        // who hangs up meanwhile frees the node at once. Not while the
        // caller's own bytes wait: its requests are answered.
        callerRoom &&
            (((phase == Phase::kRelaying || phase == Phase::kConnecting ||
               phase == Phase::kHangingUp) &&
              node.dosbox.pending.size() < kPendingLimit) ||
             (door && node.door.toKorva.size() < kPendingLimit)),
        !node.caller.pending.empty());
  // A side that is not read, its buffer being full, is still watched for
  // its end.
  set[callerSlot].wantEnd =
      node.caller.fd >= 0 && phase != Phase::kIdle && !set[callerSlot].wantRead;
  Watch(set, node.dosbox.fd,
        (phase == Phase::kRelaying && (callerRoom || round.callerStuck)) ||
            lineClosing,
        !lineClosing &&
            (phase == Phase::kConnecting || !node.dosbox.pending.empty()));
  Watch(set, door ? node.door.korva.output : -1, callerRoom, false);
  Watch(set, door ? node.door.korva.input : -1, false,
        !node.door.toKorva.empty());
  return round;
}

// The node's events of this round, from its slots at `base`. Each step
// checks that what it was polled for is still there: an earlier step may
// have ended it.
void TendNode(Bridge& bridge, Node& node, const std::vector<Readiness>& set,
              std::size_t base, const NodeRound& round) {
  auto slot = [&](NodeSlot which) -> const Readiness& {
    return set[base + which];
  };
  auto ready = [&](NodeSlot which, int fd) {
    return slot(which).fd >= 0 && slot(which).fd == fd;
  };
  if (slot(kArrivals).readable) HandleArrivals(bridge, node);
  if (ready(kDosbox, node.dosbox.fd) && slot(kDosbox).writable &&
      node.line.state != LineState::kHangingUp) {
    if (node.phase == Phase::kConnecting)
      FinishConnect(bridge, node);
    else
      WriteDosbox(bridge, node);
  }
  if (ready(kDosbox, node.dosbox.fd) && slot(kDosbox).readable &&
      (node.phase == Phase::kRelaying ||
       node.line.state == LineState::kHangingUp)) {
    ReadDosbox(bridge, node,
               round.callerStuck && node.phase == Phase::kRelaying);
  }
  if (ready(kKorvaOut, node.door.korva.output) && slot(kKorvaOut).readable &&
      node.phase == Phase::kDoor) {
    ReadKorva(node);
  }
  if (ready(kCaller, node.caller.fd) && slot(kCaller).writable) {
    std::size_t before = node.caller.pending.size();
    if (WriteNow(node.caller.fd, node.caller.pending) != 0)
      CallerHungUp(bridge, node);
    else if (node.caller.pending.size() < before)
      CallerTook(node);
  }
  if (ready(kCaller, node.caller.fd) && slot(kCaller).readable &&
      node.phase == round.phase) {
    ReadCaller(bridge, node);
  }
  if (ready(kCaller, node.caller.fd) && slot(kCaller).ended &&
      node.phase == round.phase) {
    CallerHungUp(bridge, node);
  }
  if (ready(kKorvaIn, node.door.korva.input) && slot(kKorvaIn).writable &&
      node.phase == Phase::kDoor) {
    WriteKorva(node);
  }
  TendLine(bridge, node);
}

// Until the first of the deadlines: each line's, a leaving connection's,
// a lost folder's next look, a stuck caller's.
int TimeoutMs(const Bridge& bridge) {
  std::vector<Clock::time_point> deadlines;
  for (const Node& node : bridge.nodes) {
    if (LineWaits(node.line)) deadlines.push_back(node.line.deadline);
    if (node.folderLost) deadlines.push_back(node.folderRetry);
    if (node.phase == Phase::kRelaying &&
        node.caller.pending.size() >= kPendingLimit)
      deadlines.push_back(node.callerTook + kLingerTime);
  }
  for (const Leaving& entry : bridge.leaving)
    deadlines.push_back(entry.deadline);
  if (deadlines.empty()) return -1;
  return MillisecondsUntil(
      *std::min_element(deadlines.begin(), deadlines.end()));
}

void Serve(Bridge& bridge) {
  std::vector<Readiness> set;
  std::vector<NodeRound> rounds(bridge.nodes.size());
  const std::size_t leavingBase =
      kBridgeSlots + kNodeSlots * bridge.nodes.size();
  while (bridge.endSignal == 0) {
    if (bridge.acceptPaused && HeldDescriptors(bridge) < bridge.heldWhenPaused)
      bridge.acceptPaused = false;
    for (Node& node : bridge.nodes)
      if (node.folderLost && Clock::now() >= node.folderRetry)
        WatchFolderAgain(bridge, node);
    set.clear();
    Watch(set, bridge.signalFd, true, false);
    Watch(set, bridge.listenFd, !bridge.acceptPaused, false);
    Watch(set, bridge.listenUtf8Fd, !bridge.acceptPaused, false);
    for (std::size_t i = 0; i < bridge.nodes.size(); ++i)
      rounds[i] = WatchNode(set, bridge.nodes[i]);
    for (const Leaving& entry : bridge.leaving)
      Watch(set, entry.connection.fd, true, !entry.shut);

    int error = WaitForReadiness(set, TimeoutMs(bridge));
    if (error != 0) {
      WriteBridgeLine("poll failed: " + Reason(error));
      continue;
    }
    if (set[kSignals].readable) HandleSignals(bridge);
    if (bridge.endSignal != 0) break;
    for (std::size_t i = 0; i < bridge.nodes.size(); ++i)
      TendNode(bridge, bridge.nodes[i], set, kBridgeSlots + kNodeSlots * i,
               rounds[i]);
    // New callers after the calls' own events: a hang-up seen in the same
    // round frees a node for them.
    if (set[kListener].readable)
      AcceptCallers(bridge, bridge.listenFd, CallerCharset::kCp437);
    if (set[kListenerUtf8].readable)
      AcceptCallers(bridge, bridge.listenUtf8Fd, CallerCharset::kUtf8);
    std::vector<Leaving> kept;
    for (std::size_t i = 0; i < bridge.leaving.size(); ++i) {
      Leaving& entry = bridge.leaving[i];
      std::size_t slot = leavingBase + i;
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
void ClearOldRequests(Bridge& bridge, Node& node) {
  FillReserve(bridge.reserve);
  for (const std::string& name : ListFolder(node.folder)) {
    EntryIdentity mark;
    if (name == kMarkName && IdentifyEntry(node.folder, name, mark) == 0 &&
        mark.regularFile && RemoveDoorRequest(node.folder, name, mark))
      WriteBridgeLine(node.folder.path + "/" + name +
                      " was left from an earlier run; removed");
    if (IsRequest(name)) TakeRequest(bridge, node, name);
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
  where = ", UTF-8 callers on " + bound.text + ",";
  return true;
}

// The node's checks, DOSBox's addresses and the watch of its folder: false
// after one line when it cannot serve. `where` gets its part of the ready
// line.
bool StartNode(Bridge& bridge, Node& node,
               const std::vector<std::string>& environment,
               std::string& where) {
  const NodeOptions& options = node.options;
  for (std::string line :
       {NodeFolderProblem(options.nodeDir),
        GtPathProblem(options.gtPath, options.nodeDir, environment)}) {
    if (!line.empty()) {
      WriteBridgeLine(bridge.nodes.size() == 1 ? line
                                               : node.name + ": " + line);
      return false;
    }
  }
  std::string problem;
  if (!ResolveTcpAddresses(options.dosboxHost, options.dosboxPort,
                           node.dosboxAddresses, problem)) {
    WriteBridgeLine("--dosbox " + options.dosboxHost + ":" +
                    options.dosboxPort + ": " + problem);
    return false;
  }
  node.dosboxAddress = node.dosboxAddresses.front();
  int error = WatchFolder(options.nodeDir, node.folder);
  if (error != 0) {
    WriteBridgeLine("--node " + options.nodeDir + ": " + Reason(error));
    return false;
  }
  for (const Node& earlier : bridge.nodes) {
    if (&earlier == &node) break;
    if (earlier.folder.device == node.folder.device &&
        earlier.folder.inode == node.folder.inode) {
      WriteBridgeLine("--node " + options.nodeDir + " is the folder of " +
                      earlier.name + ": each node needs its own");
      return false;
    }
  }
  where += (where.empty() ? " for " : "; ") + node.name + ", DOSBox at ";
  for (std::size_t i = 0; i < node.dosboxAddresses.size(); ++i)
    where += (i == 0 ? "" : " or ") + node.dosboxAddresses[i].text;
  return true;
}

bool Start(Bridge& bridge) {
  const BridgeOptions& options = bridge.options;
  std::string problem;
  const std::vector<std::string> environment = ProcessEnvironment();
  if (std::string line = DriveSettingProblem(environment); !line.empty()) {
    WriteBridgeLine(line);
    return false;
  }
  TcpAddress listenAddress, bound;
  if (!ResolveTcpAddress(options.listenHost, options.listenPort, true,
                         listenAddress, problem)) {
    WriteBridgeLine("--listen " + options.listenHost + ":" +
                    options.listenPort + ": " + problem);
    return false;
  }
  std::string nodesWhere;
  for (Node& node : bridge.nodes)
    if (!StartNode(bridge, node, environment, nodesWhere)) return false;
  int error = OpenSignalQueue(bridge.signalFd);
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
  for (Node& node : bridge.nodes) ClearOldRequests(bridge, node);
  WriteBridgeLine("listening on " + bound.text + utf8Where + nodesWhere);
  return true;
}

void CloseAll(Bridge& bridge) {
  CloseDescriptor(bridge.listenFd);
  CloseDescriptor(bridge.listenUtf8Fd);
  CloseDescriptor(bridge.signalFd);
  for (Node& node : bridge.nodes) UnwatchFolder(node.folder);
}

}  // namespace

int RunBridge(const BridgeOptions& options) {
  Bridge bridge;
  bridge.options = options;
  bridge.nodes.resize(options.nodes.size());
  for (std::size_t i = 0; i < options.nodes.size(); ++i) {
    Node& node = bridge.nodes[i];
    node.index = i;
    node.options = options.nodes[i];
    node.name = NodeName(i, node.options);
  }
  if (!Start(bridge)) {
    CloseAll(bridge);
    return 1;
  }
  Serve(bridge);
  EndBridge(bridge);
  return 0;
}
