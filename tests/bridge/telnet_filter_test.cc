// The telnet side of a door run: what the caller sends reaches korva
// without telnet commands, however the reads split them, and korva's
// output reaches the caller with byte 255 doubled.
#include "bridge/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Makes control bytes readable in a failure message: "k" and byte 3 become "6B 03 ". The loop
// variable is unsigned because a negative char, such as 255 where char is signed, would index
// before the table.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char ch : bytes) {
    text += kDigits[ch >> 4];
    text += kDigits[ch & 15];
    text += ' ';
  }
  return text;
}

// What korva gets when the caller's bytes arrive in `reads`.
std::string Filter(const std::vector<std::string>& reads) {
  // One filter takes all the reads, so a command cut off at the end of one read can be completed
  // by the next.
  TelnetFilter filter;
  StartTelnetFilter(filter);
  std::string data;
  for (const std::string& read : reads) TakeTelnetInput(filter, read, data);
  EndTelnetFilter(filter);
  return data;
}

// Inputs holding byte 0 give their length, as a string made from a bare literal would end there.
// Some literals are split after an escape, since "\xffb" would take the b as another hex digit.
TEST(TelnetFilter, TakesCommandsOut) {
  static const struct {
    const char* label;
    std::string input;
    std::string want;
  } kCases[] = {
      {"plain bytes", "abc\x0b", "abc\x0b"},
      {"IAC IAC is one 255",
       std::string("a\xff\xff"
                   "b"),
       "a\xff"
       "b"},
      {"two 255s", std::string("\xff\xff\xff\xff"), "\xff\xff"},
      {"WILL, WONT, DO, DONT",
       std::string("\xff\xfb\x01x\xff\xfc\x03y\xff\xfd"
                   "\x18z\xff\xfe\x1f"),
       "xyz"},
      {"a bare command (AYT, NOP)", std::string("\xff\xf6k\xff\xf1"), "k"},
      {"window size sub-negotiation",
       std::string("\x03\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0\x0b", 11),
       "\x03\x0b"},
      {"terminal type with IAC IAC inside",
       std::string("\xff\xfa\x18\x00"
                   "AN\xff\xffSI\xff\xf0"
                   "k",
                   13),
       "k"},
      {"CR NUL and CR LF as they come", std::string("a\r\0b\r\n", 6),
       std::string("a\r\0b\r\n", 6)},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Hex(c.want), Hex(Filter({c.input}))) << c.label;
    // The same bytes one at a time, as a slow line delivers them.
    std::vector<std::string> bytes;
    // Makes a string of one byte, byte 0 included.
    for (char ch : c.input) bytes.emplace_back(1, ch);
    EXPECT_EQ(Hex(c.want), Hex(Filter(bytes))) << c.label << ", byte by byte";
  }
}

// Two cuts make three reads, 55 combinations for the 11 bytes. When the second cut is at the end,
// the last read is empty and must change nothing.
TEST(TelnetFilter, SubNegotiationSplitAtEveryPlace) {
  const std::string input("k\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0\x03", 11);
  for (std::size_t cut = 1; cut < input.size(); ++cut) {
    for (std::size_t second = cut + 1; second <= input.size(); ++second) {
      std::string got =
          Filter({input.substr(0, cut), input.substr(cut, second - cut),
                  input.substr(second)});
      EXPECT_EQ(Hex("k\x03"), Hex(got)) << "cut at " << cut << ", " << second;
    }
  }
}

TEST(TelnetFilter, EscapesEveryByteValue) {
  std::string all, want;
  // An int, because an unsigned char would wrap from 255 to 0 and the loop would not end.
  for (int code = 0; code < 256; ++code) {
    all += static_cast<char>(code);
    want += static_cast<char>(code);
    if (code == 255) want += static_cast<char>(code);
  }
  TelnetFilter filter;
  StartTelnetFilter(filter);
  std::string wire;
  EscapeTelnetOutput(filter, all, wire);
  // A second call on the same filter must append to the wire and double a 255 that arrives alone.
  EscapeTelnetOutput(filter, "\xff", wire);
  EndTelnetFilter(filter);
  EXPECT_EQ(Hex(want + "\xff\xff"), Hex(wire));
}

}  // namespace
