// The switches of words 2 onward: case of the first four characters, each
// test made on its own, later switches replacing earlier ones.

#include "options/run_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// What one row expects after the call. The two flags start out true and a switch can only clear
// them: /NF clears padWithPeriods, /NT clears showTotals, and no row expects a way back.
struct Want {
  // Sixteen bits wide, so the table expects the low 16 bits of the number read: 70000 - 65536 =
  // 4464, -1 becomes 65535 and -32768 becomes 32768. Text that is no number gives 0, not the
  // default of 11.
  std::uint16_t topCount;
  std::string excludedLevels;
  bool padWithPeriods;
  bool showTotals;
};

TEST(ReadSwitches, Table) {
  // The first literal holds exactly 50 characters and the second the 10 that must be dropped, so
  // the expected exclusion list is the first literal alone.
  const std::string sixty =
      "0123456789ABCDEFGHIJabcdefghij0123456789KLMNOPQRST"
      "klmnopqrst";
  // "/LN:" and 250 zeros make 254 characters, so one more digit still fits in 255. With "56"
  // appended the 6 is character 256 and is lost, which leaves 5 instead of 56.
  const std::string zeros250(250, '0');
  // Want: topCount, excludedLevels, padWithPeriods, showTotals.
  const struct {
    const char* label;
    // Element 0 is word 1, the bulletin name or DOOR, and is passed over even when it looks like a
    // switch.
    std::vector<std::string> words;
    Want want;
  } kCases[] = {
      {"no switches", {"7"}, {11, "", true, true}},
      {"word 1 is never a switch", {"/NT"}, {11, "", true, true}},
      {"/NT", {"7", "/NT"}, {11, "", true, false}},
      {"/nt", {"7", "/nt"}, {11, "", true, false}},
      {"/Nt", {"7", "/Nt"}, {11, "", true, false}},
      {"/NTX", {"7", "/NTX"}, {11, "", true, false}},
      {"/ntx", {"7", "/ntx"}, {11, "", true, false}},
      {"x/NT ignored", {"7", "x/NT"}, {11, "", true, true}},
      {"/N ignored", {"7", "/N"}, {11, "", true, true}},
      {"NT ignored", {"7", "NT"}, {11, "", true, true}},
      {"/nf", {"7", "/nf"}, {11, "", false, true}},
      {"/NT and /NF", {"7", "/NF", "/NT"}, {11, "", false, false}},
      {"/ex:0wx keeps case after the colon",
       {"7", "/ex:0wx"},
       {11, "0wx", true, true}},
      {"/Ex:/NT is only an exclusion",
       {"7", "/Ex:/NT"},
       {11, "/NT", true, true}},
      {"/EX: alone empties", {"7", "/EX:0WX", "/EX:"}, {11, "", true, true}},
      {"/EX replaced", {"7", "/EX:0", "/EX:WX"}, {11, "WX", true, true}},
      {"/EX without colon ignored", {"7", "/EX"}, {11, "", true, true}},
      {"/EX: keeps the first 50",
       {"7", "/EX:" + sixty},
       {11, sixty.substr(0, 50), true, true}},
      {"/LN:3", {"7", "/LN:3"}, {3, "", true, true}},
      {"/ln:3", {"7", "/ln:3"}, {3, "", true, true}},
      {"/LN:15 then /LN:3", {"7", "/LN:15", "/LN:3"}, {3, "", true, true}},
      {"/LN: empty", {"7", "/LN:"}, {0, "", true, true}},
      {"/LN:abc", {"7", "/LN:abc"}, {0, "", true, true}},
      {"/LN:5x", {"7", "/LN:5x"}, {0, "", true, true}},
      {"/LN:5 trailing blank", {"7", "/LN:5 "}, {0, "", true, true}},
      {"/LN: 5 leading blank", {"7", "/LN: 5"}, {5, "", true, true}},
      {"/LN:-1", {"7", "/LN:-1"}, {65535, "", true, true}},
      {"/LN:70000", {"7", "/LN:70000"}, {4464, "", true, true}},
      {"/LN:$10", {"7", "/LN:$10"}, {16, "", true, true}},
      {"/LN:$ff", {"7", "/ln:$ff"}, {255, "", true, true}},
      {"/LN:2147483648", {"7", "/LN:2147483648"}, {0, "", true, true}},
      {"/LN:-32768", {"7", "/LN:-32768"}, {32768, "", true, true}},
      // The word is cut to 255 characters before the number is read.
      {"/LN: digits up to 255",
       {"7", "/LN:" + zeros250 + "5"},
       {5, "", true, true}},
      {"/LN: digits past 255",
       {"7", "/LN:" + zeros250 + "56"},
       {5, "", true, true}},
      {"/LNX ignored", {"7", "/LNX5"}, {11, "", true, true}},
      {"everything, later wins",
       {"DOOR", "/LN:20", "/nf", "/ex:a", "junk", "/NT", "/Ln:4", "/eX:Zz"},
       {4, "Zz", false, false}},
  };
  for (const auto& c : kCases) {
    // A new object for each row keeps the switches of one row from showing up in the next, and
    // supplies the defaults that rows without an effective switch expect.
    RunOptions options;
    ReadSwitches(c.words, options);
    // These checks don't stop the test, so one run reports each wrong field of each row, told
    // apart by the label.
    EXPECT_EQ(c.want.topCount, options.topCount) << c.label;
    EXPECT_EQ(c.want.excludedLevels, std::string(options.excludedLevels.view()))
        << c.label;
    EXPECT_EQ(c.want.padWithPeriods, options.padWithPeriods) << c.label;
    EXPECT_EQ(c.want.showTotals, options.showTotals) << c.label;
  }
}

// What the run warns about: the words that are no switch, and the /LN:
// word that set the count when its value was no whole number.
TEST(ReadSwitches, NotesWhatItPassesOver) {
  const struct {
    std::vector<std::string> words;
    // Expected in command-line order and in the spelling given. "/NTX" is not among them because
    // its first three characters already make it a switch, while "/LN" lacks the colon it needs.
    std::vector<std::string> unknown;
    // The whole word as typed, not just its value; empty when there is nothing to warn about.
    std::string oddRowCount;
  } kCases[] = {
      {{"7", "/LN:5", "/NTX", "/ex:", "/nf"}, {}, ""},
      {{"7", "x/NT", "/LN", "10", "/LINES:3"},
       {"x/NT", "/LN", "10", "/LINES:3"},
       ""},
      {{"7", "/ln:3.5"}, {}, "/ln:3.5"},
      {{"7", "/LN:", "/LN:-1"}, {}, ""},
      {{"7", "/LN:9", "/LN:0x10"}, {}, "/LN:0x10"},
  };
  for (const auto& c : kCases) {
    RunOptions options;
    ReadSwitches(c.words, options);
    // The second word serves as the row's label, so each row needs at least two words.
    EXPECT_EQ(c.unknown, options.unknownSwitches) << c.words[1];
    EXPECT_EQ(c.oddRowCount, options.oddRowCount) << c.words[1];
  }
}

// ReadSwitches changes the row count only when it meets /LN:, so a default chosen beforehand
// survives.
TEST(ReadSwitches, LeavesModeNameAndTheDoorDefaultAlone) {
  RunOptions options;
  options.mode = RunMode::kDoor;
  options.bulletinName = "DOOR";
  // Has to be set before the call, since /LN: must be able to replace it.
  options.topCount = kDoorRows;
  ReadSwitches({"DOOR", "/NT"}, options);
  EXPECT_EQ(RunMode::kDoor, options.mode);
  EXPECT_EQ("DOOR", std::string(options.bulletinName.view()));
  EXPECT_EQ(kDoorRows, options.topCount);
  // Same object again: the door default still in place from the first call now gives way to 20.
  ReadSwitches({"DOOR", "/LN:20"}, options);
  EXPECT_EQ(20, options.topCount);
}

}  // namespace
