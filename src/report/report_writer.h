// Every report line leaves through WriteReportLine, in its ANSI form to some
// channels and its plain form to others; owns the two bulletin files.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "hostfiles/host_config.h"
#include "platform/dos/bulletin_file.h"
#include "run/run_options.h"

struct ReportChannels {
  RunMode mode = RunMode::kBulletin;
  bool wantsAnsi = true;
  std::uint8_t comPort = 0;
  BulletinFile ansiBulletin;
  BulletinFile plainBulletin;
};

// A line built once in both its forms, each with room for CR LF after it:
// the ANSI form and the plain form, which is the ANSI form without each ESC
// and the 9 characters after it (`drop` of them are still to come).
struct ReportLine {
  std::size_t ansiSize = 0;
  std::size_t plainSize = 0;
  std::size_t drop = 0;
  char ansi[kTextMax + 2];
  char plain[kTextMax + 2];
};

// `text` without each ESC and the 9 characters after it.
Text StripColorSequences(std::string_view text);

// Writes `line` (its ANSI form) and CR LF to the channels of the run mode,
// after the door caller's abort check. A failed write ends the run on the
// runtime error report.
void WriteReportLine(ReportChannels& channels, const Text& line);

// The same for a line built in both forms; appends CR LF to both.
void WriteReportLine(ReportChannels& channels, ReportLine& line);

// Creates both bulletin files and writes their opening codes. Ends the run
// on the error screen when the two names stand for one file, or a name for
// GT.CNF or the user file, before either is created.
void OpenBulletinFiles(const PathText& hostDir, const HostConfig& config,
                       ReportChannels& channels);

// Finishes both bulletin files and puts them in place of the old ones.
void CloseBulletinFiles(ReportChannels& channels);
