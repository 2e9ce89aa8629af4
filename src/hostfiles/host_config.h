// Reads the host configuration file GT.CNF into the run's HostConfig.
#pragma once

#include <cstdint>
#include <string>

#include "common/text.h"
#include "hostfiles/text_reader.h"
#include "options/run_options.h"

using ColorText = BoundedText<kColorMax>;

// The report's four colour sequences, each ESC "[i;3f;4bm" when GT.CNF gives
// both of its keys.
struct ColorSet {
  ColorText heading;
  ColorText data;
  ColorText title;
  ColorText frame;
};

// One bit per key of GT.CNF, in the order of the key list.
enum ConfigKey : std::uint16_t {
  kKeyCm = 1 << 0,
  kKeyWf = 1 << 1,
  kKeyDu = 1 << 2,
  kKeyHf = 1 << 3,
  kKeyOf = 1 << 4,
  kKeyLr = 1 << 5,
  kKeyDd = 1 << 6,
  kKeyWb = 1 << 7,
  kKeyDv = 1 << 8,
  kKeyHb = 1 << 9,
  kKeyOb = 1 << 10,
};

struct HostConfig {
  std::uint8_t comPort = 0;
  std::string comPortText;  // the CM line's value as written
  PathText userFileDir;
  PathText ansiBulletinPath;
  PathText plainBulletinPath;
  // The ANSI bulletin's path before the 79-character cut.
  std::string uncutAnsiBulletinPath;
  ColorSet colors;
  // What the file held besides the values, so that the run can tell why a
  // key it needs was not found.
  std::uint16_t keysRead = 0;         // ConfigKey bits of the lines acted on
  std::uint16_t keysInOtherCase = 0;  // a line began with the key, not upper
  bool byteOrderMark = false;         // the file starts with a UTF-8 BOM
};

// <hostDir>\GT.CNF, cut to 79 characters.
PathText HostConfigPath(const PathText& hostDir);

// Reads <hostDir>\GT.CNF. Ends the run on the error screen when the file
// cannot be opened; a failed read or close ends it on the runtime error
// report. Whether a key the run needs is missing is the run's to decide.
void ReadHostConfig(const PathText& hostDir, RunMode mode,
                    const Text& bulletinName, HostConfig& config);

// Acts on every line of `reader` up to the end of the file; returns the
// failure of a read (code 0 when none).
DosFailure ReadConfigLines(TextReader& reader, RunMode mode,
                           const Text& bulletinName, HostConfig& config);

// Acts on one line of GT.CNF. Lines without a known key change nothing but
// `keysInOtherCase`.
void ApplyConfigLine(const Text& line, RunMode mode, const Text& bulletinName,
                     HostConfig& config);

// What may explain that GT.CNF has no line for `key` (a ConfigKey): `a line
// "dd ..." is not read: keys are upper case` and `the file starts with a
// UTF-8 byte-order mark`, joined by "; "; "" when there is none. Shown in
// parentheses after the message.
std::string MissingKeyHints(const HostConfig& config, std::uint16_t key);

// For an error on GT.CNF's own path or a path GT.CNF gave: "a path without
// a drive letter is a host path" when `dosPath` starts with "\", else "".
std::string_view HostPathHint(const PathText& dosPath);
