// KORVA.REQ, the BBS's request for the door: one line that KORVA.BAT
// writes, "door" and the switches for korva DOOR. The DOS side writes it,
// so it is read as a DOS command line at most and each word is checked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A DOS command line: what KORVA.BAT can pass on.
constexpr std::size_t kRequestMax = 127;

struct DoorRequest {
  std::vector<std::string> switches;  // kept, in order: korva DOOR's words
  std::vector<std::string> refused;   // the words that are no such switch
  bool cut = false;  // longer than kRequestMax: the rest, and the word cut
};

// Whether `bytes` (the file's first kRequestMax + 1 bytes) is a whole
// request: it holds a line end or the bytes read fill a command line. A
// file just created may not hold its line yet.
bool RequestComplete(std::string_view bytes);

// Reads `bytes` (the file's first kRequestMax + 1 bytes, or fewer): words
// are split by any byte of code 32 or below, as korva splits its command
// line; a first word "door" in any case is the request itself; every other
// word is kept when korva DOOR takes it as one of its switches (/LN:, /EX:,
// /NT, /NF) and refused otherwise.
DoorRequest ReadDoorRequest(std::string_view bytes);

// The one log line for what `request` refused, naming the file at `path`;
// empty when nothing was.
std::string RefusalLine(const DoorRequest& request, const std::string& path);
