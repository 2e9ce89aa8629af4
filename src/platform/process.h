// Start and end of the process: standard descriptors, signals, cleanup.
// Above the three rooms of platform/: it reaches pc/ (screen capture,
// console view, serial lines) and posix/ (signals, temporary files) to put
// them right on every way out, and nothing in those rooms reaches it.
//
// The run's records belong to RunKorva and are passed down. Process-wide
// state is only what the signal handlers and the end of the process must
// reach without a caller to hand it over, each piece in its own file:
// - the temporary-file registry (posix/temp_file.cc): unfinished bulletins
//   that a signal or a failure removes;
// - the screen capture's temporary file, trailer and failure line
//   (pc/screen.cc): made ready at start, so that a handler writes it with
//   write, fsync and rename alone;
// - the saved serial settings (pc/serial.cc): put back on any way out, so
//   the caller's line does not stay raw;
// - the emulated screen memory, its video mode and the console view
//   (pc/screen.cc, pc/console_view.cc), and the emulated ports (pc/ports.cc,
//   pc/serial.cc): the machine the program's direct stores and port reads
//   address, there once per process as on the PC;
// - standard output's buffer (dos/standard_output.cc): one descriptor 1,
//   flushed by whichever way the run ends;
// - where the run's Settings record is, given once at start to the stand-ins
//   that DOS calls and port reads reach (dos/dos_path.cc, pc/serial.cc),
//   which have no caller of the run's to pass it; nothing starts them again.
#pragma once

// Holds closed descriptors 0 to 2 with /dev/null, ignores SIGPIPE and
// installs the handlers for keyboard break and terminating signals.
void StartProcess();

// Removes unfinished bulletins, restores serial lines, writes the screen
// capture and ends the process with `status`. Standard output must have
// been flushed already.
[[noreturn]] void LeaveProcess(int status);
