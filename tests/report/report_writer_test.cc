// Report lines: which form goes to which channel.
#include "report/report_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "hostgen.h"
#include "support/korva_process.h"
#include "support/output_capture.h"
#include "support/test_settings.h"

namespace {

// Both colour sequences are ten bytes, an ESC and nine after it, so kPlain is this text with
// twenty bytes gone. Change the two constants together.
const char kLine[] = "\x1b[1;37;44m\xB3 ONE \x1b[0;37;40m";
const char kPlain[] = "\xB3 ONE ";

TEST(Channels, DoorModeWritesStandardOutputOnly) {
  for (bool ansi : {true, false}) {
    std::string out = StandardOutputOf([&] {
      ReportChannels channels;
      channels.mode = RunMode::kDoor;
      channels.wantsAnsi = ansi;
      WriteReportLine(channels, kLine);
      WriteReportLine(channels, "no colour");
    });
    // Both values of wantsAnsi are tried because door mode has one output and the flag picks its
    // form. The writer adds the CR LF itself.
    EXPECT_EQ(std::string(ansi ? kLine : kPlain) + "\r\nno colour\r\n", out);
  }
}

TEST(Channels, BulletinModeAnsiToOutputAndCbsPlainToTheOther) {
  const std::string dir = MakeTempDir();
  MapDrive('B', dir);
  // The file exists beforehand, so appending would leave this text ahead of the clear-screen
  // bytes.
  WriteBytes(dir + "/7.CBS", "an older and longer bulletin");
  HostConfig config;
  config.ansiBulletinPath = "B:\\7.CBS";
  config.plainBulletinPath = "B:\\7";
  std::string out = StandardOutputOf([&] {
    ReportChannels channels;
    channels.wantsAnsi = false;  // no part in bulletin mode
    OpenBulletinFiles("B:", config, channels);
    WriteReportLine(channels, kLine);
    WriteReportLine(channels, "no colour");
    CloseBulletinFiles(channels);
  });
  // Standard output gets the coloured lines without the clear-screen prefix that starts the .CBS
  // file.
  EXPECT_EQ(std::string(kLine) + "\r\nno colour\r\n", out);
  EXPECT_EQ("\x1b[2J" + std::string(kLine) + "\r\nno colour\r\n",
            ReadFileBytes(dir + "/7.CBS"));
  EXPECT_EQ("\f" + std::string(kPlain) + "\r\nno colour\r\n",
            ReadFileBytes(dir + "/7"));
  // Exactly two names may remain, so a leftover temporary file fails here.
  EXPECT_EQ((std::vector<std::string>{"7", "7.CBS"}), ListDir(dir));
  MapDrive('B', "");
  RemoveTree(dir);
}

}  // namespace
