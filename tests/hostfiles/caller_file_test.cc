// The caller's name and ANSI setting from the first line of GTUSER.BBS.
#include "hostfiles/caller_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "hostfiles/text_reader.h"
#include "hostgen.h"
#include "support/korva_process.h"
#include "support/memory_file.h"
#include "support/test_settings.h"

namespace {

// Tables of expected callers are checked at three depths, all compared by ExpectCaller. Strings go
// straight to ParseCallerLine first, then lines pass through TextReader so that its length cut
// applies, and at last real files are read by ReadCallerFile from a temporary folder mapped as
// drive C.
struct Case {
  std::string line;
  std::string name;
  bool wantsAnsi;
};

void ExpectCaller(const Case& c, const CallerInfo& caller,
                  const std::string& label) {
  EXPECT_EQ(c.name, std::string(caller.name.view())) << label;
  EXPECT_EQ(c.wantsAnsi, caller.wantsAnsi) << label;
}

TEST(CallerLine, NameAndAnsiSetting) {
  // Columns 1-2 are dropped and the name runs up to the second blank; with one blank it ends just
  // after that blank, with none it is empty. A name ending in ";" then loses two characters, so
  // "JOHN DOE;" gives "JOHN DO". NOANSI is matched in capitals anywhere in the line.
  const Case kCases[] = {
      {"xxJOHN DOE 1200 ANSI", "JOHN DOE", true},
      {"xxJOHN DOE 1200 NOANSI", "JOHN DOE", false},
      {"xxJOHN DOE 1200 noansi", "JOHN DOE", true},
      {"xxJOHN DOE 1200 XNOANSIX", "JOHN DOE", false},
      {"NOANSIJOHN DOE 1200", "ANSIJOHN DOE", false},  // seen in columns 1-2
      {"xxJOHN DOE", "JOHN ", true},
      {"xxSYSOP LOCAL 2400", "SYSOP LOCAL", true},
      {"xxJOHN", "", true},
      {"xxJOHN  DOE 1200", "JOHN ", true},
      {"xx JOHN DOE 1200", " JOHN", true},
      {"xxJOHN\tDOE X 1200", "JOHN\tDOE X", true},  // only a blank separates
      {"xxJOHN ; 1200", "JOHN", true},
      {"xxJOHN DOE; 1200", "JOHN DO", true},
      {"xxJOHN DOE;X 1200", "JOHN DOE;X", true},
      {"xxCHRISTOPHER WILLIAMSON 1200", "CHRISTOPHER WILL", true},
      // The ";" test comes before the cut to 16.
      {"xxABCDEFGHIJKLMN O; 1200", "ABCDEFGHIJKLMN ", true},
      {"xxABCDEFGHIJKLMN ;XY 1200", "ABCDEFGHIJKLMN ;", true},
      {"xx\x8e"
       "RIK \x99ST 1200",
       "\x8e"
       "RIK \x99ST",
       true},
      {"xx", "", true},
      {"x", "", true},
      {"", "", true},
  };
  for (const Case& c : kCases) {
    CallerInfo caller;
    // Start from the opposite value, so that a parse which leaves the field alone fails for true
    // and false alike.
    caller.wantsAnsi = !c.wantsAnsi;
    ParseCallerLine(c.line, caller);
    ExpectCaller(c, caller, c.line);
  }
}

// Only the first 255 characters of the line count, NOANSI included.
TEST(CallerLine, NoansiPastTheLineCutIsNotSeen) {
  // The head is 11 characters, so 238 dots put NOANSI exactly in columns 250-255. One dot more
  // pushes its last letter to column 256, and the cut line ends in NOANS.
  const std::string head = "xxJOHN DOE ";
  const Case kCases[] = {
      {head + std::string(255 - head.size() - 6, '.') + "NOANSI\r\n",
       "JOHN DOE", false},
      {head + std::string(255 - head.size() - 5, '.') + "NOANSI\r\n",
       "JOHN DOE", true},
      {head + std::string(300, '.') + "NOANSI\r\n", "JOHN DOE", true},
  };
  for (const Case& c : kCases) {
    DosFile file = MemoryDosFile(c.line);
    auto reader = std::make_unique<TextReader>();
    StartTextReader(file, *reader);
    Text line;
    ASSERT_EQ(0, ReadTextLine(*reader, line).code);
    EXPECT_EQ(0, CloseDosFile(file).code);
    CallerInfo caller;
    ParseCallerLine(line, caller);
    ExpectCaller(c, caller, std::to_string(c.line.size()) + " bytes");
  }
}

// The file: its first line only, in the host folder, found in any case.
TEST(CallerFile, ReadsOnlyTheFirstLine) {
  const std::string dir = MakeTempDir();
  MapDrive('C', dir);
  // In the second row the lone LF ends no line, so NOANSI still belongs to the first one. In the
  // third, Ctrl-Z ends the text before NOANSI.
  const struct {
    const char* file;
    std::string bytes;
    Case want;
  } kCases[] = {
      {"GTUSER.BBS", "xxJANE ROE 9600\r\nxxNOANSI\r\n", {"", "JANE ROE", true}},
      {"gtuser.bbs", "xxJANE ROE 9600\nxxNOANSI\r\n", {"", "JANE ROE", false}},
      {"GTUSER.BBS", "xxJANE ROE 9600\x1a NOANSI\r\n", {"", "JANE ROE", true}},
      {"GTUSER.BBS", "", {"", "", true}},
  };
  for (const auto& c : kCases) {
    WriteBytes(dir + "/" + c.file, c.bytes);
    CallerInfo caller;
    ReadCallerFile("C:", caller);
    ExpectCaller(c.want, caller, c.bytes);
    std::filesystem::remove(dir + "/" + c.file);
  }
  MapDrive('C', "");
  RemoveTree(dir);
}

}  // namespace
