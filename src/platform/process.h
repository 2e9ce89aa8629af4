// Start and end of the process: standard descriptors, signals, cleanup.
#pragma once

// Holds closed descriptors 0 to 2 with /dev/null, ignores SIGPIPE and
// installs the handlers for keyboard break and terminating signals.
void StartProcess();

// Removes unfinished bulletins, restores serial lines, writes the screen
// capture and ends the process with `status`. Standard output must have
// been flushed already.
[[noreturn]] void LeaveProcess(int status);
