// The live mirror of the visible screen on a terminal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/settings.h"

// Opens the view that KORVA_CONSOLE in `settings` asks for: the named
// device, none, or by default the controlling terminal when standard output is
// one and `doorWord` is false. A named device that cannot be opened gets one
// line on standard error and leaves the view off. Closes a view opened before.
void OpenConsoleView(const Settings& settings, bool doorWord);

// Queues the drawing of the cell at `cell` (0 to 1999) without moving the
// terminal's cursor; FlushConsoleView hands it over.
void DrawConsoleCell(std::size_t cell, std::uint8_t character,
                     std::uint8_t attribute);

// Hands the console view's pending drawing to its terminal.
void FlushConsoleView();

// True when the screen is mirrored to a terminal.
bool ConsoleViewIsOn();
