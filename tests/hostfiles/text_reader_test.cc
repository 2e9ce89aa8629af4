// The host's text-line reader, on files on disk and in memory larger than
// its buffer, driven the way GT.CNF is read: a line, then the end test.
#include "hostfiles/text_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hostgen.h"
#include "support/drive_folder.h"
#include "support/korva_process.h"
#include "support/memory_file.h"

namespace {

constexpr std::size_t kBufferBytes = sizeof(TextReader::buffer);

// The lines in brackets, control and high bytes in hex, runs of one
// character longer than 8 as "<ch*count>".
std::string Show(const std::vector<std::string>& lines) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const std::string& line : lines) {
    out += "[";
    for (std::size_t i = 0; i < line.size();) {
      std::size_t run = 1;
      while (i + run < line.size() && line[i + run] == line[i]) ++run;
      auto ch = static_cast<unsigned char>(line[i]);
      std::string shown(1, line[i]);
      if (ch < 32 || ch > 126) {
        shown = std::string("\\x") + kHex[ch >> 4] + kHex[ch & 15];
      }
      if (run > 8) {
        out += "<" + shown + "*" + std::to_string(run) + ">";
        i += run;
      } else {
        out += shown;
        ++i;
      }
    }
    out += "]";
  }
  return out;
}

// Every line up to the end of the file, as ReadConfigLines takes them.
std::vector<std::string> ReadAll(TextReader& reader) {
  std::vector<std::string> lines;
  for (;;) {
    Text line;
    EXPECT_EQ(0, ReadTextLine(reader, line).code);
    lines.emplace_back(line.view());
    bool atEnd = false;
    EXPECT_EQ(0, AtTextEnd(reader, atEnd).code);
    if (atEnd || lines.size() > 1000) return lines;
  }
}

struct Case {
  std::string label;
  std::string bytes;
  std::vector<std::string> lines;
};

std::string Chars(char ch, std::size_t n) { return std::string(n, ch); }

void AddLine(Case& c, const std::string& text, const std::string& end,
             const std::string& expected) {
  c.bytes += text + end;
  c.lines.push_back(expected);
}

std::vector<Case> ShortCases() {
  const std::string x255 = Chars('X', 255);
  return {
      {"empty file", "", {""}},
      {"no line end at the end", "A\rB", {"A", "B"}},
      {"CR LF at the end adds no line", "A\r\nB\r\n", {"A", "B"}},
      {"two CR LF at the end give one empty line", "A\r\n\r\n", {"A", ""}},
      {"lone LF is an ordinary character", "A\nB\rC\n", {"A\nB", "C\n"}},
      {"only one LF goes with the CR", "A\r\n\nB", {"A", "\nB"}},
      {"LF before CR stays", "A\n\rB", {"A\n", "B"}},
      {"CR CR is an empty line", "A\r\rB", {"A", "", "B"}},
      {"Ctrl-Z inside a line ends the file",
       "A\x1a"
       "B\rC",
       {"A"}},
      {"Ctrl-Z at a line start",
       "A\r\n\x1a"
       "B\r\n",
       {"A"}},
      {"Ctrl-Z alone", "\x1a", {""}},
      {"NUL and high bytes are characters",
       std::string("\0\xff\x80\r", 4),
       {std::string("\0\xff\x80", 3)}},
      {"255 kept whole", x255 + "\r\nB", {x255, "B"}},
      {"300 cut to 255, rest skipped to its CR",
       Chars('X', 300) + "\r\nB\r\n",
       {x255, "B"}},
      {"cut rest holds an LF", x255 + "YY\nZZ\r\nB", {x255, "B"}},
      {"cut rest runs to the physical end", x255 + "YYY", {x255}},
      {"Ctrl-Z in the cut rest still ends the file",
       x255 + "Y\x1aZ\rB",
       {x255}},
  };
}

// A file of many lines whose line ends, a 255 cut and a Ctrl-Z fall on and
// around the reader's buffer boundaries.
Case BoundaryFile() {
  Case c{"across buffer boundaries", "", {}};
  // CR as the buffer's last byte, its LF the next buffer's first.
  while (c.bytes.size() + 101 <= kBufferBytes - 1) {
    std::string line = Chars(static_cast<char>('a' + c.lines.size() % 26), 99);
    AddLine(c, line, "\r\n", line);
  }
  std::string tail = Chars('B', kBufferBytes - 1 - c.bytes.size());
  AddLine(c, tail, "\r\n", tail);
  EXPECT_EQ(kBufferBytes + 1, c.bytes.size());
  // A 300-character line with its cut and CR in the second buffer.
  AddLine(c, Chars('C', 300), "\r\n", Chars('C', 255));
  // Lone LFs, then a CR as the second buffer's last byte.
  while (c.bytes.size() + 60 < 2 * kBufferBytes - 1) {
    AddLine(c, "line\nwith LF", "\r\n", "line\nwith LF");
  }
  std::string fill = Chars('D', 2 * kBufferBytes - 1 - c.bytes.size());
  AddLine(c, fill, "\r", fill);
  EXPECT_EQ(2 * kBufferBytes, c.bytes.size());
  AddLine(c, "\nE", "\r\n", "E");  // that CR's LF opens the third buffer
  // A 255 cut whose skipped rest crosses the fourth boundary.
  while (c.bytes.size() + 12 < 4 * kBufferBytes - 100) {
    AddLine(c, "0123456789", "\r\n", "0123456789");
  }
  AddLine(c, Chars('F', 400), "\r\n", Chars('F', 255));
  AddLine(c, "last",
          "\r\n\x1a"
          "after the end\r\n",
          "last");
  return c;
}

class TextReaderFile : public DriveFolderTest {
 protected:
  std::vector<std::string> ReadFile(const std::string& bytes) {
    WriteBytes(dir_ + "/TEXT.TXT", bytes);
    DosFile file;
    EXPECT_EQ(0, OpenDosFile("C:\\TEXT.TXT", file).code);
    auto reader = std::make_unique<TextReader>();
    StartTextReader(file, *reader);
    std::vector<std::string> lines = ReadAll(*reader);
    EXPECT_EQ(0, CloseDosFile(file).code);
    return lines;
  }
};

TEST_F(TextReaderFile, LinesByTheLineRuleFromFileAndMemory) {
  std::vector<Case> cases = ShortCases();
  cases.push_back(BoundaryFile());
  const std::string line = Chars('G', kBufferBytes - 2);
  const std::string cut = Chars('G', 255);
  cases.push_back({"CR LF ends the first buffer", line + "\r\n", {cut}});
  cases.push_back(
      {"two CR LF across the boundary", line + "\r\n\r\n", {cut, ""}});
  cases.push_back({"Ctrl-Z first in the second buffer",
                   line + "\r\n\x1a"
                          "X\r\n",
                   {cut}});
  cases.push_back({"no line end, file of exactly one buffer",
                   Chars('H', kBufferBytes),
                   {Chars('H', 255)}});
  for (const Case& c : cases) {
    EXPECT_EQ(Show(c.lines), Show(ReadFile(c.bytes))) << c.label;
    DosFile memory = MemoryDosFile(c.bytes);
    auto reader = std::make_unique<TextReader>();
    StartTextReader(memory, *reader);
    EXPECT_EQ(Show(c.lines), Show(ReadAll(*reader))) << c.label << " memory";
    EXPECT_EQ(0, CloseDosFile(memory).code);
  }
}

}  // namespace
