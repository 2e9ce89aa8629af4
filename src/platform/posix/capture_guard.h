// Keeps the screen capture off the run's own files: KORVA_SCREEN naming
// GT.CNF, the user file or a bulletin would replace it with a screen dump.
#pragma once

#include <string_view>

// Remembers the file the capture will replace: its folder and name, and
// the file itself when there is one.
void GuardCaptureTarget(std::string_view target);

// True once a file of the run turned out to be the capture's target; the
// capture is then not written. Async-signal-safe.
bool CaptureRefused();

// Called as each file of the run is opened or created: when `hostPath` is
// the capture's target, by folder and name or by device and inode
// (following a link), refuses the capture with one line on standard error
// naming `what` (`the user file C:\USER.CTL`).
void KeepCaptureOff(std::string_view hostPath, std::string_view what);
