// One run of korva DOOR for the caller on the node: the request it answers
// and its switches, the mark that tells KORVA.BAT it was taken, korva and
// its pipes, and how it ended.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "bridge/posix/child_process.h"
#include "bridge/posix/watched_folder.h"

// The mark beside KORVA.REQ while the bridge holds the request.
constexpr const char kMarkName[] = "KORVA.RUN";

struct DoorRun {
  std::string requestName;  // as the folder spells it
  EntryIdentity request;    // the file the BBS made
  std::vector<std::string> switches;
  EntryIdentity mark;
  bool marked = false;
  ChildProcess korva;
  std::string toKorva;  // the caller's bytes that korva has yet to read
  std::string caller;   // the caller's address, kept after a hang-up
  std::chrono::steady_clock::time_point started;
  bool callerHungUp = false;
};

// Marks `door`'s request taken (KORVA.RUN in `folder`, which KORVA.BAT waits
// for) and starts `korva` DOOR with the switches and `environment`, its
// standard input and output pipes to the bridge. "" when it runs; else the
// one line why not, and nothing is left running, the mark removed.
std::string StartDoorRun(DoorRun& door, const WatchedFolder& folder,
                         const std::string& korva,
                         const std::vector<std::string>& environment);

// Removes the file `name` in `folder` while it is still `identity`, never
// through a link, with one line when it cannot (why, and who refused), for
// the BBS waits until KORVA.REQ is gone. Returns whether it is gone.
bool RemoveDoorRequest(const WatchedFolder& folder, const std::string& name,
                       const EntryIdentity& identity);

// Removes the mark, then KORVA.REQ: KORVA.BAT goes on once it is gone.
void ReleaseDoorRequest(DoorRun& door, const WatchedFolder& folder);

// The run's one log line: the node (as lines name it), caller, how it ended
// (korva's exit status, or the caller's hang-up), and how long it took.
std::string DoorRunLine(const DoorRun& door, const std::string& node,
                        int waitStatus);
