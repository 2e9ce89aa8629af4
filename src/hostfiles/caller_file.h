// Reads the door caller's name and ANSI setting from GTUSER.BBS.
#pragma once

#include <cstdint>

#include "common/text.h"

struct CallerInfo {
  BoundedText<kNameMax> name;
  bool wantsAnsi = true;
  std::uint16_t calls = 0;
  std::uint16_t uploadKb = 0;
  std::uint16_t downloadKb = 0;
};

// Reads the first line of <hostDir>\GTUSER.BBS into `caller`. Ends the run on
// the error screen when the file cannot be opened.
void ReadCallerFile(const PathText& hostDir, CallerInfo& caller);

// Takes name and ANSI setting from the first line of GTUSER.BBS.
void ParseCallerLine(const Text& line, CallerInfo& caller);
