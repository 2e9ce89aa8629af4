// Every report line leaves through WriteReportLine, in its ANSI form to some
// channels and its plain form to others; owns the two bulletin files.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "hostfiles/host_config.h"
#include "options/run_options.h"
#include "platform/dos/bulletin_file.h"
#include "report/row_builder.h"

struct ReportChannels {
  RunMode mode = RunMode::kBulletin;
  bool wantsAnsi = true;
  std::uint8_t comPort = 0;
  BulletinFile ansiBulletin;
  BulletinFile plainBulletin;
  std::uint32_t linesWritten = 0;
  bool toldTooWide = false;  // a line wider than its box is told once
};

// The width of every box of the report.
constexpr std::size_t kBoxWidth = 78;

// Writes `line` (its ANSI form) and CR LF to the channels of the run mode,
// after the door caller's abort check. A failed write ends the run on the
// runtime error report. The first line whose plain form is wider than its
// box gets a warning on standard error; it is written as it is.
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
