/*
 * Carries one door run from its mark file to its log line. StartDoorRun creates the mark and then
 * starts korva; ReleaseDoorRequest takes away the mark and the request, and DoorRunLine describes
 * how the run ended.
 */
#include "bridge/door_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bridge/bridge_line.h"
#include "platform/posix/who_refused.h"

// Returns an empty string on success, otherwise the line to report.
std::string StartDoorRun(DoorRun& door, const WatchedFolder& folder,
                         const std::string& korva,
                         const std::vector<std::string>& environment) {
  int error = CreateEntry(folder, kMarkName, door.mark);
  if (error != 0) {
    return "cannot mark " + folder.path + "/" + door.requestName +
           " as taken (" + kMarkName + "): " +
           WhyFailed(error, folder.path + "/" + kMarkName, Access::kCreate);
  }
  door.marked = true;
  std::vector<std::string> args = {korva, "DOOR"};
  args.insert(args.end(), door.switches.begin(), door.switches.end());
  error = StartChildProcess(korva, args, environment, door.korva);
  if (error != 0) {
    // korva never ran, so the mark is taken back; the request file itself stays.
    RemoveDoorRequest(folder, kMarkName, door.mark);
    door.marked = false;
    return "cannot start korva (" + korva + "): " + std::strerror(error);
  }
  door.started = std::chrono::steady_clock::now();
  return "";
}

// The identity guards against deleting a file that has since taken the same name. A file already
// gone counts as removed.
bool RemoveDoorRequest(const WatchedFolder& folder, const std::string& name,
                       const EntryIdentity& identity) {
  std::string path = folder.path + "/" + name;
  switch (RemoveEntryIfSame(folder, name, identity)) {
    case Removal::kRemoved:
    case Removal::kGone:
      return true;
    case Removal::kReplaced:
      WriteBridgeLine(path + " is no longer the file the BBS made; left alone");
      return false;
    case Removal::kFailed:
      WriteBridgeLine("cannot remove " + path + ": " +
                      WhyNotRemoved(folder, name, errno) +
                      "; the BBS waits until it is gone");
      return false;
  }
  return false;
}

// The mark goes first, because the BBS waits for the request to disappear and may go on as soon as
// it does.
void ReleaseDoorRequest(DoorRun& door, const WatchedFolder& folder) {
  if (door.marked) RemoveDoorRequest(folder, kMarkName, door.mark);
  door.marked = false;
  RemoveDoorRequest(folder, door.requestName, door.request);
}

// `waitStatus` is ignored after a hang-up. A run of one and a half seconds ends the line with
// "1.500 s".
std::string DoorRunLine(const DoorRun& door, const std::string& node,
                        int waitStatus) {
  double seconds = std::chrono::duration<double>(
                       std::chrono::steady_clock::now() - door.started)
                       .count();
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.3f s", seconds);
  // korva ends on the hang-up's account then: what it met is not news.
  std::string end = door.callerHungUp ? std::string("caller hung up")
                                      : "korva " + ChildEndText(waitStatus);
  return "door run: " + node + ", caller " + door.caller + ", " + end + ", " +
         duration;
}
