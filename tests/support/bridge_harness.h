// Running korva-bridge, DOSBox and test callers for the bridge's end-to-end
// tests. Every wait ends on bytes or an event the test controls, with one
// guard (kGuard) that only a broken run reaches: long enough for DOSBox to
// start on a loaded machine, short enough that a hang fails fast. A wait
// that the guard ends says on standard error what it waited for.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/korva_process.h"

inline constexpr auto kGuard = std::chrono::seconds(30);

// What korva-bridge sends a caller first unless --raw: WILL ECHO, WILL SGA,
// WILL BINARY, DO BINARY.
inline const std::string kTelnetOffers(
    "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00", 12);

// A program running beside the test, its standard error read back.
struct Background {
  int pid = -1;
  int errFd = -1;   // read end of its standard error
  std::string err;  // what ReadLogUntil has read so far
};

// Starts `program` with `args` (argv[1] onward) and exactly `env` (plus
// PATH), standard input /dev/null, standard output to /dev/null, standard
// error to a pipe. Throws std::runtime_error when it cannot start.
Background StartBackground(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env);

// Reads standard error until `marker` appears in it after `from`; false
// when it ends first or the guard passes.
bool ReadLogUntil(Background& run, std::string_view marker,
                  std::size_t from = 0);

// Waits for the program's end (killing it after the guard) and reads the
// rest of its standard error. Returns the wait status.
int WaitForEnd(Background& run);

// SIGTERM, then WaitForEnd.
int StopBackground(Background& run);

// korva-bridge under test, started with `args` and `env`; waits for its
// "listening on" line and returns the port it took (0 when none came).
int StartBridge(Background& bridge, const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env);

// A port on 127.0.0.1 kept bound (not listening, SO_REUSEADDR) so that no
// other connection takes it, while a program that sets SO_REUSEADDR, such
// as DOSBox, may still listen on it.
struct ReservedPort {
  int fd = -1;
  int port = 0;
};
ReservedPort ReservePort();
void ReleasePort(ReservedPort& reserved);

// A listening socket on 127.0.0.1 with a free port.
int ListenOnLoopback(int& port);

// A connection to 127.0.0.1:`port`; -1 when refused.
int ConnectToLoopback(int port);

// A connection from 127.0.0.`host` to 127.0.0.1:`port`, as from a caller
// of an address of its own; -1 when refused.
int ConnectFrom(int host, int port);

// How many times `part` is in `text`.
std::size_t Count(const std::string& text, std::string_view part);

// Sends all of `bytes`.
void SendAll(int fd, std::string_view bytes);

// Reads into `got` until it holds `marker`; false when the peer ends first
// or the guard passes.
bool ReadUntil(int fd, std::string& got, std::string_view marker);

// Reads into `got` until the peer ends; false when the guard passes first.
bool ReadToEnd(int fd, std::string& got);

// A node of one test: a fresh folder `dir` whose c/ is drive C: (`drive`),
// the host files in C:\GT\NODE1 (`node`), the bridge in front of it, and
// a listening socket of the test's own standing in for DOSBox.
struct FakeNode {
  std::string dir, drive, node;
  Background bridge;
  int dosboxListener = -1;
  int dosboxPort = 0;
};

// The host most bridge tests serve: the caller John Doe and two users.
inline constexpr char kFakeNodeHost[] =
    "cnf: CM 1\n"
    "caller: xxJOHN DOE 1200\n"
    "user: SYSOP\n"
    "user: JOHN DOE | calls=12 up=300\n";

// Makes the folder and writes `hostText` (a host description) into the
// node; false, with `error`, when it cannot.
bool MakeFakeNode(FakeNode& fake, std::string_view hostText,
                  std::string& error);

// Starts korva-bridge for the node with `korva` as its door program, in
// front of a new listening socket as DOSBox: `moreArgs` after the node's
// own, and KORVA_DRIVE_C, the held door's settings and `moreEnv` as its
// environment. Returns the port it took (0 when none came).
int StartFakeNodeBridge(
    FakeNode& fake, const std::string& korva,
    const std::vector<std::string>& moreArgs = {},
    const std::vector<std::pair<std::string, std::string>>& moreEnv = {});

// korva DOOR run directly for the node `gtpath` on drive folder `drive`,
// with `switches`, on a line that holds `typed` and stays open as the
// bridge's does: its exit status, output and standard error.
KorvaRun RunDoorDirectly(const std::string& drive,
                         const std::vector<std::string>& switches = {},
                         const std::string& typed = "",
                         const std::string& gtpath = "C:\\GT\\NODE1");

// Stops the bridge and closes DOSBox's listening socket.
void StopFakeNodeBridge(FakeNode& fake);

// StopFakeNodeBridge, then the folder goes.
void EndFakeNode(FakeNode& fake);

// Waits until `name` exists in `folder` (inotify); false after the guard.
bool WaitForName(const std::string& folder, const std::string& name);

// True while process `pid` exists (a zombie counts).
bool ProcessExists(int pid);

// Takes the next connection on `listener` (DOSBox's side, as the test plays
// it); -1 when none came within the guard.
int AcceptWithin(int listener);

// A window of 80x24 on a tmux server of the test's own, running a shell
// command line: a stock terminal program as a caller uses it.
struct TmuxWindow {
  std::string tmux;  // the command that reaches the server, ending in a blank
};

// Starts the server and its window running `command`, which stays when the
// command ends; false when tmux cannot start.
bool StartTmuxWindow(TmuxWindow& window, const std::string& command);

// What the window shows now, a line for each row.
std::string ShowWindow(const TmuxWindow& window);

// Looks at the window until it shows `marker`; false after the guard.
// `shown` holds the last look.
bool WaitForWindow(const TmuxWindow& window, std::string_view marker,
                   std::string& shown);

// Presses `key` in the window, named as tmux's send-keys names it ("C-c",
// "Enter", "q"); `literal` types it as text.
void PressKey(const TmuxWindow& window, const std::string& key,
              bool literal = false);

// Ends the server and everything in it.
void EndTmuxWindow(TmuxWindow& window);

// Waits until file `name` in `folder` holds `text` at or after byte `from`
// (inotify on the folder: written, closed, made); false after the guard.
bool WaitForFileText(const std::string& folder, const std::string& name,
                     std::string_view text, std::size_t from = 0);
