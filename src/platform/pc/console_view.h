// The live mirror of the visible screen on a terminal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/posix/settings.h"

// Opens the view that KORVA_CONSOLE in `settings` asks for, non-blocking:
// the named terminal, none, or by default, when `doorWord` is false, the
// controlling terminal unless standard output is that terminal. It draws in
// UTF-8 when `utf8` is set, else in code page 437 bytes, with `?` for a
// cell holding 0 to 31 or 127. A named device that is not a terminal or
// cannot be opened gets one line on standard error and leaves the view off.
// Once a process, at start.
void OpenConsoleView(const Settings& settings, bool doorWord, bool utf8);

// Queues the drawing of the cell at `cell` (0 to 1999) without moving the
// terminal's cursor; FlushConsoleView hands it over.
void DrawConsoleCell(std::size_t cell, std::uint8_t character,
                     std::uint8_t attribute);

// Hands the console view's pending drawings to its terminal as far as it
// takes them now, never waiting; the rest waits for the next flush. When the
// terminal falls a whole screen of drawings behind, or fails, the view stops
// for the rest of the run, with one line on standard error.
void FlushConsoleView();

// Before text goes to a terminal the view may share, and at the end of the
// run: hands over what is left while the terminal takes it, stopping the
// view (with the line of FlushConsoleView) once it takes nothing for a
// quarter of a second.
void FinishConsoleView();

// True when the screen is mirrored to a terminal.
bool ConsoleViewIsOn();

// True when the view is on and descriptor `fd` leads to its terminal.
bool ConsoleViewDrawsOn(int fd);
