// The tests' DOS BBS (BBS.COM, assembled from tests/dos/bbs.asm) on
// DOSBox's soft modem, as the bridge's DOSBox tests run it.
#pragma once

#include <string>
#include <string_view>

#include "support/bridge_harness.h"

// Puts on drive folder `drive` KORVA.BAT and its helper from
// examples/dosbox/, BBS.COM where nasm built it, and BBS.BAT: BBS.COM in a
// loop that calls KORVA.BAT C:\GT\NODE1 (with `switches`, when given)
// whenever the BBS asks for the door, its log in C:\BBS.LOG.
// With `node` (1 to 9), BBS<node>.BAT instead, for one node of several on
// the drive: the same loop in C:\GT\NODE<node>, which holds its log, and
// BBS.COM greeting as that node.
void InstallDosBbs(const std::string& drive, std::string_view switches = "",
                   int node = 0);

// Starts DOSBox with `drive` as C: and COM1 its soft modem listening on
// `modemPort`, running BBS.BAT (BBS<node>.BAT with `node`); its settings go
// to `dir`.
Background StartDosBbs(const std::string& dir, const std::string& drive,
                       int modemPort, int node = 0);
