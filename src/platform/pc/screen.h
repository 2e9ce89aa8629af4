// The emulated PC text screen: video-mode byte, the two screen-memory
// segments and the capture file.
#pragma once

#include <cstdint>

#include "platform/pc/text_mode.h"
#include "platform/posix/settings.h"

// Once a process, at start, with both segments blank (blank on grey): takes
// the video mode, the capture and the console view from `settings`, makes
// the capture's temporary file beside KORVA_SCREEN and opens the view. A
// KORVA_SCREEN that is a link, or exists and is not a writable regular
// file, gets one line on standard error and no capture. `doorWord` tells
// whether argument 1 selects door mode, which keeps the view off by
// default; `viewUtf8` whether the view draws in UTF-8 or in code page 437
// (see OpenConsoleView).
void StartScreen(const Settings& settings, bool doorWord, bool viewUtf8);

// The BIOS video-mode byte at 0040:0049.
std::uint8_t ReadVideoModeByte();

// Stores character (low byte) and attribute (high byte) at `offset` of
// `segment`. Stores past the visible 4000 bytes, or to another segment, are
// dropped. The console view is updated when it is on.
void StoreScreenWord(std::uint16_t segment, std::uint16_t offset,
                     std::uint16_t word);

// The word at `offset` of `segment`; 0x0720 where nothing was stored.
std::uint16_t ReadScreenWord(std::uint16_t segment, std::uint16_t offset);

// Writes the visible segment and its SAUCE record into the temporary file
// made at start beside KORVA_SCREEN, and renames it over the target; a
// failure gets one line on standard error and leaves the target as it was.
// Safe to call from a signal handler; writes at most once per run.
void WriteScreenCapture();
