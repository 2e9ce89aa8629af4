// The bridge of a BBS's nodes: each caller relayed to the DOSBox serial
// port of a node of its own, and handed to korva DOOR while that node's BBS
// asks for the door.
//
// One poll loop for every node, no threads. A caller gets the first free
// node in the order given (one still hanging up, or one whose DOSBox did
// not take its last call, only when no other is free); a node whose DOSBox
// does not take the call passes the caller to the next free one. On its
// node a caller goes through these phases:
// - connecting: accepted, the connection to DOSBox (its soft modem, which
//   rings the BBS) under way; one that DOSBox ends with nothing said is
//   made again for a few seconds (the BBS holds DTR low just after a
//   hang-up), then the caller is told; a refusal tells the caller.
// - relaying: bytes go both ways through the caller's codec (telnet or
//   raw), which is there from the accept to the end of the call.
// - door: KORVA.REQ appeared in the node's folder; what DOSBox sent so far
//   goes to the caller, then DOSBox's connection stays open but unread (the
//   BBS keeps its carrier), the caller's bytes go to korva's standard input
//   and korva's output to the caller. When korva ends, KORVA.REQ is removed
//   and relaying goes on; when the caller hangs up, korva's pipes are
//   closed so that it ends on its own.
// - hanging up: the caller is gone; DOSBox's connection is shut for sending
//   and read until DOSBox closes its end, where the BBS loses its carrier.
//   Only then is KORVA.REQ removed (after a hang-up during the door) and
//   the node free. When DOSBox closes first, the BBS hung up: the caller
//   gets all it wrote, then the close.
// A caller with no free node is told every node is busy. Every connection
// closed with a message is first given its last bytes (a lingering close).
#pragma once

#include "bridge/bridge_options.h"

// Runs until SIGTERM, SIGINT or SIGHUP, then closes every caller, ends and
// waits for every running korva and removes its KORVA.REQ: returns 0.
// Returns 1, after one line on standard error, when it cannot start (a
// node's folder, an address or a listening socket).
int RunBridge(const BridgeOptions& options);
