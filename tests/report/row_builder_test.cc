// A report line in both its forms and the rows of the three columns,
// compared with lines built from the documented layout.
#include "report/row_builder.h"

#include <gtest/gtest.h>

#include <string>

#include "support/expected_report.h"

namespace {

// Copies the text out of its view, so the result may outlive a temporary Text such as the one
// StripColorSequences returns.
std::string Str(const Text& text) { return std::string(text.view()); }

// The ANSI form of a row built from the data and frame members of
// `colors`, names cut to 16 characters.
std::string RowAnsi(const ReportColors& colors, std::uint16_t uploadKb,
                    std::string_view uploadName, std::uint16_t calls,
                    std::string_view callsName, std::uint16_t downloadKb,
                    std::string_view downloadName) {
  ColorSet set;
  set.data = colors.data;
  set.frame = colors.frame;
  ReportLine line;
  // The temporary from PrepareRowColors lives until the end of this statement, which covers the
  // whole BuildRow call.
  BuildRow(*PrepareRowColors(set), uploadKb, NameText(uploadName), calls,
           NameText(callsName), downloadKb, NameText(downloadName), line);
  return std::string(line.ansi, line.ansiSize);
}

// The strip counts bytes and does not parse: an ESC goes together with the next nine bytes,
// whatever they are, or with what is left of the text. In the last case ESC takes A, B, the second
// ESC and "[1;37;", which is nine, so "44m" stays as text. That literal is split after \x1b
// because A and B would otherwise be read as further hex digits.
TEST(StripColorSequences, EachEscAndNineAfterIt) {
  const struct {
    const char* label;
    std::string ansi;
    std::string plain;
  } cases[] = {
      {"empty", "", ""},
      {"no ESC", "\xB3 plain \xC4 text", "\xB3 plain \xC4 text"},
      {"whole sequences", "\x1b[1;37;44m\xB3\x1b[0;37;40m A\x1b[1;33;41m",
       "\xB3 A"},
      {"back to back", "\x1b[1;37;44m\x1b[0;30;40mX", "X"},
      {"short one takes text after it", "\x1b[1;37;4AB:CDEF", ":CDEF"},
      {"short one at the end", "AB\x1b[1;3", "AB"},
      {"no ESC: stays as text", "4m\xB3 4m", "4m\xB3 4m"},
      {"ESC in a name eats into the next sequence",
       "N\x1b"
       "AB\x1b[1;37;44mZ",
       "N44mZ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.plain, Str(StripColorSequences(c.ansi))) << c.label;
  }
}

TEST(BuildRow, AnsiFormOfTheFirstExampleRow) {
  ColorNumbers numbers;
  ReportColors colors = ColorsOf(numbers);
  // The size of 148 below holds only for ten-byte members, so a frame of another length stops the
  // test here.
  ASSERT_EQ(10u, colors.frame.size());
  const std::string& f = colors.frame;
  const std::string& d = colors.data;
  const std::string want = f + "\xB3" + d + "   950k USER ONE........ " + f +
                           "\xB3" + d + "   812 USER TWO........ " + f +
                           "\xB3" + d + "    64k USER THREE...... " + f +
                           "\xB3";
  const std::string got = RowAnsi(colors, 950, "USER ONE........", 812,
                                  "USER TWO........", 64, "USER THREE......");
  EXPECT_EQ(want, got);
  // Seven sequences of ten bytes make 70, and the visible part is 78: four bars, two columns of 25
  // with the "k" and one of 24 without it.
  EXPECT_EQ(148u, got.size());
  EXPECT_EQ(78u, PlainForm(got).size());
  // Ties ExpectedRowLine to the row written out by hand above, since the table test further down
  // relies on it for its ANSI rows.
  EXPECT_EQ(want, ExpectedRowLine(colors, {{950, "USER ONE........"},
                                           {812, "USER TWO........"},
                                           {64, "USER THREE......"}}));
}

TEST(BuildRow, FiguresFillFiveColumnsAndControlCharactersShowAsQuestionMarks) {
  ReportColors colors = ColorsOf(ColorNumbers());
  const std::string& f = colors.frame;
  const std::string& d = colors.data;
  // Each name is exactly 16 bytes, so no padding or cutting hides a wrong character. Bytes below
  // 0x20 and 0x7F turn into question marks, while 0xE9 and 0xC4 pass unchanged. The name starting
  // with NUL needs the explicit length 4, or the string would end before its first character.
  const std::string got =
      RowAnsi(colors, 65535, "\x1b[2J\r\nAB\x7f\x01\x1f \xE9Z..", 0,
              std::string("\0ABC", 4) + "............", 7,
              "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
              "\xC4\xC4");
  const std::string want = f + "\xB3" + d + " 65535k ?[2J??AB??? \xE9Z.. " + f +
                           "\xB3" + d + "     0 ?ABC............ " + f +
                           "\xB3" + d + "     7k " + std::string(16, '\xC4') +
                           " " + f + "\xB3";
  EXPECT_EQ(want, got);
}

// Both forms of a row, whatever the members: the ANSI form as laid out and
// the plain form what stripping the ANSI form gives, also where a short
// member's strip eats into what follows it. Rows of 16-character names and
// rows of shorter ones are built along different paths.
TEST(BuildRow, BothFormsWhateverTheMembers) {
  // Short members shift what the strip removes. In the foreground-only case the frame has eight
  // bytes, so its ESC also takes the bar and the ESC of the data member, and "[1;37;4" then stays
  // in the plain form as text.
  const struct {
    const char* label;
    std::string data;
    std::string frame;
  } cases[] = {
      {"whole sequences", "\x1b[1;37;44m", "\x1b[0;34;40m"},
      {"no members", "", ""},
      {"foreground only: eats a blank and the figure", "\x1b[1;37;4",
       "\x1b[0;34;4"},
      {"background only: no ESC, stays as text", "0m", "4m"},
      {"bare ESC eats into the next member", "\x1b", "\x1b"},
      {"two ESC in one member", "\x1b[1\x1b[2;3m", "A\x1b"},
      {"ESC last in a full member", "123456789\x1b", "\x1b[0;34;40m"},
      {"short frame member only", "\x1b[1;37;44m", "\x1b[0"},
  };
  // The first row has three names of 16 characters, the second mixes a short, a full and an empty
  // one, so each building path meets every colour case.
  const ReportRow rows[] = {
      {{7, "USER ONE........"},
       {65535, "USER TWO        "},
       {0, "X..............."}},
      {{7, "SHORT"}, {65535, "USER TWO        "}, {12345, ""}},
  };
  for (const auto& c : cases) {
    ColorSet colors;
    colors.data = c.data;
    colors.frame = c.frame;
    // Prepared once and used for both rows, so a BuildRow that changed the prepared colours would
    // spoil the second.
    PreparedRowColors rowColors = PrepareRowColors(colors);
    for (const ReportRow& row : rows) {
      ReportLine line;
      BuildRow(*rowColors, row.uploads.value, row.uploads.name, row.calls.value,
               row.calls.name, row.downloads.value, row.downloads.name, line);
      std::string_view ansi(line.ansi, line.ansiSize);
      std::string_view plain(line.plain, line.plainSize);
      // The first and third colours are left empty because a row uses only data and frame.
      EXPECT_EQ(ExpectedRowLine({"", c.data, "", c.frame}, row), ansi)
          << c.label << ", " << row.uploads.name;
      // The plain form is checked against a strip of the whole ANSI line just built, since an ESC
      // can reach across the border between two members.
      EXPECT_EQ(Str(StripColorSequences(ansi)), plain)
          << c.label << ", " << row.uploads.name;
    }
  }
}

}  // namespace
