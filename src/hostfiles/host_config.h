// Reads the host configuration file GT.CNF into the run's HostConfig.
#pragma once

#include <cstdint>
#include <string>

#include "common/text.h"
#include "hostfiles/text_reader.h"
#include "run/run_options.h"

using ColorText = BoundedText<kColorMax>;

// The report's four colour sequences, each ESC "[i;3f;4bm" when GT.CNF gives
// both of its keys.
struct ColorSet {
  ColorText heading;
  ColorText data;
  ColorText title;
  ColorText frame;
};

struct HostConfig {
  std::uint8_t comPort = 0;
  PathText userFileDir;
  PathText ansiBulletinPath;
  PathText plainBulletinPath;
  // The ANSI bulletin's path before the 79-character cut.
  std::string uncutAnsiBulletinPath;
  ColorSet colors;
};

// <hostDir>\GT.CNF, cut to 79 characters.
PathText HostConfigPath(const PathText& hostDir);

// Reads <hostDir>\GT.CNF. Ends the run on the error screen when the file
// cannot be opened, or in bulletin mode when it has no DD line; a failed
// read or close ends it on the runtime error report.
void ReadHostConfig(const PathText& hostDir, RunMode mode,
                    const Text& bulletinName, HostConfig& config);

// Acts on every line of `reader` up to the end of the file; returns the
// failure of a read (code 0 when none).
DosFailure ReadConfigLines(TextReader& reader, RunMode mode,
                           const Text& bulletinName, HostConfig& config);

// Acts on one line of GT.CNF. Lines without a known key change nothing.
void ApplyConfigLine(const Text& line, RunMode mode, const Text& bulletinName,
                     HostConfig& config);
