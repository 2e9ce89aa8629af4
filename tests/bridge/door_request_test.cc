// KORVA.REQ as the DOS side writes it: the switches korva DOOR gets, and
// what is refused.
#include "bridge/door_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

TEST(DoorRequest, KeepsKorvasSwitchesAndRefusesTheRest) {
  const std::string longest = "door /EX:" + std::string(118, 'A');  // 127
  static const struct {
    std::string bytes;
    Words switches, refused;
    bool cut;
  } kCases[] = {
      {"door\r\n", {}, {}, false},
      {"", {}, {}, false},
      {"DOOR /LN:5 /nt\r\n", {"/LN:5", "/nt"}, {}, false},
      // korva's own rule: four characters in any case, then what follows.
      {"door /ntx /Nf /ex:0wx /ln:abc /LN:",
       {"/ntx", "/Nf", "/ex:0wx", "/ln:abc", "/LN:"},
       {},
       false},
      {"door x/NT /LN /E /EX /-NT\r\n",
       {},
       {"x/NT", "/LN", "/E", "/EX", "/-NT"},
       false},
      // Only the first word is the request; a shell's words are words.
      {"door door;rm /NT|x $(id) `id`\r\n",
       {"/NT|x"},
       {"door;rm", "$(id)", "`id`"},
       false},
      {"/NT\r\n", {"/NT"}, {}, false},
      // Any byte of code 32 or below splits, so no switch holds one.
      {std::string("door\t/NT\x00/NF\x1a/EX:\xff\r\n/LN:3", 25),
       {"/NT", "/NF", "/EX:\xff", "/LN:3"},
       {},
       false},
      {longest, {"/EX:" + std::string(118, 'A')}, {}, false},
      // Past a DOS command line: the word the end cuts goes too.
      {longest + "B", {}, {}, true},
      {longest + " /NT", {"/EX:" + std::string(118, 'A')}, {}, true},
      {"door /NT" + std::string(119, ' ') + "/NF", {"/NT"}, {}, true},
  };
  for (const auto& c : kCases) {
    DoorRequest request = ReadDoorRequest(c.bytes);
    EXPECT_EQ(c.switches, request.switches) << '"' << c.bytes << '"';
    EXPECT_EQ(c.refused, request.refused) << '"' << c.bytes << '"';
    EXPECT_EQ(c.cut, request.cut) << '"' << c.bytes << '"';
  }
}

TEST(DoorRequest, CompleteOnceItHoldsItsLine) {
  EXPECT_FALSE(RequestComplete(""));
  EXPECT_FALSE(RequestComplete("door /N"));
  EXPECT_TRUE(RequestComplete("door /NT\r"));
  EXPECT_TRUE(RequestComplete("door\n"));
  EXPECT_TRUE(RequestComplete(std::string(kRequestMax, 'x')));
}

TEST(DoorRequest, OneLineSaysWhatWasRefused) {
  EXPECT_EQ("", RefusalLine(ReadDoorRequest("door /NT\r\n"), "N/KORVA.REQ"));
  EXPECT_EQ(
      "N/KORVA.REQ: refused x $(id) (korva DOOR takes /LN:, /EX:, /NT and "
      "/NF), the door runs without them",
      RefusalLine(ReadDoorRequest("door x /NT $(id)\r\n"), "N/KORVA.REQ"));
  EXPECT_EQ(
      "N/KORVA.REQ: longer than a DOS command line (127 bytes): the rest is "
      "not read",
      RefusalLine(ReadDoorRequest("door" + std::string(200, ' ') + "/NT"),
                  "N/KORVA.REQ"));
}

}  // namespace
