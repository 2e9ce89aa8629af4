// GT.CNF as the run reads it: keys, values taken whole, the colour tables,
// the bulletin names and the line rule's effect on the keys.
#include "hostfiles/host_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hostgen.h"
#include "support/drive_folder.h"
#include "support/korva_process.h"
#include "support/memory_file.h"

namespace {

// Configuration text goes through Read, which runs ReadConfigLines over a memory file, and the
// result is flattened by Describe into one string that a table row can state in full. Because that
// string lists whatever was set among the described fields, a row also proves that the other ones
// stayed at their defaults. The last test goes through ReadHostConfig and real files instead, to
// cover the path and the letter case of names.
const std::string kEsc = "\x1b";

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    out += (out.empty() ? "" : " | ") + part;
  }
  return out;
}

// The fields that differ from a default HostConfig, "name=value" joined by
// " | ", in a fixed order.
std::string Describe(const HostConfig& config) {
  // Zero and empty count as unset here, so a key that was read with an empty value looks the same
  // as a key that never appeared. The keysRead and keysInOtherCase masks are not described; the
  // hints test compares them itself.
  std::vector<std::string> parts;
  if (config.comPort != 0) {
    parts.push_back("comPort=" + std::to_string(config.comPort));
  }
  const struct {
    const char* name;
    std::string_view value;
  } kTexts[] = {
      {"userFileDir", config.userFileDir.view()},
      {"ansi", config.ansiBulletinPath.view()},
      {"plain", config.plainBulletinPath.view()},
      {"heading", config.colors.heading.view()},
      {"data", config.colors.data.view()},
      {"title", config.colors.title.view()},
      {"frame", config.colors.frame.view()},
  };
  for (const auto& text : kTexts) {
    if (!text.value.empty()) {
      parts.push_back(std::string(text.name) + "=" + std::string(text.value));
    }
  }
  return Join(parts);
}

// A failed read or close marks the test as failed but still returns the config, so the caller's
// own comparison is reported too.
HostConfig Read(std::string_view text, RunMode mode = RunMode::kBulletin,
                const Text& bulletinName = "7") {
  DosFile file = MemoryDosFile(text);
  auto reader = std::make_unique<TextReader>();
  StartTextReader(file, *reader);
  HostConfig config;
  EXPECT_EQ(0, ReadConfigLines(*reader, mode, bulletinName, config).code);
  EXPECT_EQ(0, CloseDosFile(file).code);
  return config;
}

struct Case {
  std::string label;
  std::string text;
  std::string want;  // Describe() of the result
};

// Failures are all reported from the line in this loop, so the label is what tells the rows apart.
void ExpectCases(const std::vector<Case>& cases,
                 RunMode mode = RunMode::kBulletin) {
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, Describe(Read(c.text, mode))) << c.label;
  }
}

TEST(HostConfig, PortKeyColumnsAndNumbers) {
  // The key is columns 1-2, column 3 is dropped unseen and the value starts at column 4, so "CM2"
  // has an empty value and the port becomes 0. A number with anything after it, even a blank, also
  // gives 0. Only the low 8 bits are kept: 258 - 256 = 2, and -1 becomes 255. An empty line acts
  // as CM with an empty value and clears a port set earlier, while a single CR LF at the end adds
  // no such line.
  ExpectCases({
      {"blank after the key", "CM 2", "comPort=2"},
      {"any third column", "CM=2", "comPort=2"},
      {"digit in the dropped column", "CM2", ""},
      {"leading blanks of the value", "CM  2", "comPort=2"},
      {"trailing blank", "CM 2 ", ""},
      {"comment after the number", "CM 2 ; comment", ""},
      {"low 8 bits", "CM 258", "comPort=2"},
      {"negative, low 8 bits", "CM -1", "comPort=255"},
      {"lower-case key", "cm 2", ""},
      {"key after a blank", " CM 2", ""},
      {"key alone", "CM", ""},
      {"last CM wins", "CM 1\r\nCM 4\r\nCM 3", "comPort=3"},
      {"empty line after CM", "CM 2\r\n\r\nOF 1", "frame=" + kEsc + "[0;34;4"},
      {"CR LF at the end", "CM 2\r\n", "comPort=2"},
      {"two CR LF at the end", "CM 2\r\n\r\n", ""},
      {"empty file", "", ""},
      {"Ctrl-Z at a line start",
       "CM 2\r\n\x1a"
       "CM 3\r\n",
       "comPort=2"},
      {"Ctrl-Z inside a line", "CM 2\x1a\r\nCM 3", "comPort=2"},
  });
}

// A line of one character acts as the first key that begins with it, with
// an empty value.
TEST(HostConfig, OneCharacterLines) {
  // Every key here gets a value that differs from what an empty one gives, so the single character
  // appended after the last CR LF shows which field it overwrote. "D" changes the data colour and
  // produces no bulletin paths, so it acts as DU and not as DD.
  const std::string base =
      "CM 2\r\nLR C:\\U\r\nWF 1\r\nDU 2\r\nHF 3\r\nOF 4\r\n";
  const std::string port = "comPort=2", dir = "userFileDir=C:\\U";
  const std::string heading = "heading=" + kEsc + "[0;34;4";
  const std::string data = "data=" + kEsc + "[0;32;4";
  const std::string title = "title=" + kEsc + "[0;36;4";
  const std::string frame = "frame=" + kEsc + "[0;31;4";
  // An empty value counts as number 0, and entry 0 of the foreground table is "0;30".
  const std::string black = kEsc + "[0;30;4";
  const Case kCases[] = {
      {"C", base + "C", Join({dir, heading, data, title, frame})},
      {"W", base + "W",
       Join({port, dir, "heading=" + black, data, title, frame})},
      {"D", base + "D",
       Join({port, dir, heading, "data=" + black, title, frame})},
      {"H", base + "H",
       Join({port, dir, heading, data, "title=" + black, frame})},
      {"O", base + "O",
       Join({port, dir, heading, data, title, "frame=" + black})},
      {"L", base + "L", Join({port, heading, data, title, frame})},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.want, Describe(Read(c.text))) << c.label;
  }
  const std::string unchanged = Join({port, dir, heading, data, title, frame});
  // None of these begins a key: some are only second letters of keys, and "c" has the wrong case.
  for (const char* line : {"M", ".", "F", "U", "R", "B", "V", "X", "c", " "}) {
    EXPECT_EQ(unchanged, Describe(Read(base + line))) << line;
  }
}

TEST(HostConfig, ColourTablesExact) {
  // ANSI numbers its colours with the red and blue bits swapped against the PC order, so PC colour
  // 1 (blue) is 34 and 4 (red) is 31. Entries 8-15 repeat the first eight with the bold attribute
  // 1. The background digits follow the same swap.
  const char* const kForeground[16] = {
      "0;30", "0;34", "0;32", "0;36", "0;31", "0;35", "0;33", "0;37",
      "1;30", "1;34", "1;32", "1;36", "1;31", "1;35", "1;33", "1;37"};
  const char kBackground[9] = "04261537";
  for (int n = 0; n < 16; ++n) {
    EXPECT_EQ("heading=" + kEsc + "[" + kForeground[n] + ";4",
              Describe(Read("WF " + std::to_string(n))))
        << n;
  }
  for (int n = 0; n < 8; ++n) {
    // WF has to come first, since a foreground line starts the sequence anew and would discard a
    // background already added.
    EXPECT_EQ("heading=" + kEsc + "[0;30;4" + kBackground[n] + "m",
              Describe(Read("WF 0\r\nWB " + std::to_string(n))))
        << n;
  }
}

TEST(HostConfig, ColourMembersAndLineOrder) {
  // A foreground line writes everything up to the "4" that opens the background code, and a
  // background line appends its digit and "m": WF 1 gives "[0;34;4", then WB 2 adds "2m". Without
  // a foreground the pieces simply pile up, as in "4m2m", but a complete sequence takes no more.
  // Numbers wrap by their low bits, four for a foreground and three for a background, so -1
  // selects entry 15 or 7, and background -7 selects 1.
  ExpectCases({
      {"heading", "WF 1\r\nWB 2", "heading=" + kEsc + "[0;34;42m"},
      {"data", "DU 9\r\nDV 3", "data=" + kEsc + "[1;34;46m"},
      {"title", "HF 14\r\nHB 4", "title=" + kEsc + "[1;33;41m"},
      {"frame", "OF 15\r\nOB 1", "frame=" + kEsc + "[1;37;44m"},
      {"background first is lost", "OB 1\r\nOF 15",
       "frame=" + kEsc + "[1;37;4"},
      {"background alone", "HB 1", "title=4m"},
      {"two backgrounds alone", "HB 1\r\nHB 2", "title=4m2m"},
      {"second background changes nothing", "OF 15\r\nOB 1\r\nOB 2",
       "frame=" + kEsc + "[1;37;44m"},
      {"second foreground rebuilds", "WF 1\r\nWB 2\r\nWF 14",
       "heading=" + kEsc + "[1;33;4"},
      {"foreground 16 is entry 0", "WF 16", "heading=" + kEsc + "[0;30;4"},
      {"foreground 17 is entry 1", "WF 17", "heading=" + kEsc + "[0;34;4"},
      {"foreground -1 is entry 15", "WF -1", "heading=" + kEsc + "[1;37;4"},
      {"not a number is entry 0", "WF x", "heading=" + kEsc + "[0;30;4"},
      {"background 9 is digit of 1", "WF 0\r\nWB 9",
       "heading=" + kEsc + "[0;30;44m"},
      {"background -1 is digit of 7", "WF 0\r\nWB -1",
       "heading=" + kEsc + "[0;30;47m"},
      {"background -7 is digit of 1", "WF 0\r\nWB -7",
       "heading=" + kEsc + "[0;30;44m"},
      {"background 8 alone", "WB 8", "heading=0m"},
  });
}

TEST(HostConfig, FoldersTakenWholeAndCut) {
  const std::string long100(100, 'A');
  // The bulletin paths are cut at 79 characters. With a folder of 76, the backslash, "7" and "."
  // fill the path and "CBS" is lost; with one of 78 only the backslash fits, so both paths come
  // out the same.
  const std::string dir76 = "C:\\" + std::string(73, 'B');
  const std::string dir78 = "C:\\" + std::string(75, 'B');
  ExpectCases({
      {"LR", "LR D:\\SHARED", "userFileDir=D:\\SHARED"},
      {"LR trailing blanks kept", "LR D:\\SHARED  ",
       "userFileDir=D:\\SHARED  "},
      {"LR cut at 79", "LR " + long100, "userFileDir=" + long100.substr(0, 79)},
      {"last LR wins", "LR A\r\nLR B", "userFileDir=B"},
      {"LR empty value", "LR A\r\nLR ", ""},
      {"DD", "DD C:\\BULL", "ansi=C:\\BULL\\7.CBS | plain=C:\\BULL\\7"},
      {"DD trailing backslash doubles", "DD C:\\BULL\\",
       "ansi=C:\\BULL\\\\7.CBS | plain=C:\\BULL\\\\7"},
      {"DD trailing blanks kept", "DD C:\\BULL  ",
       "ansi=C:\\BULL  \\7.CBS | plain=C:\\BULL  \\7"},
      {"DD empty value", "DD", "ansi=\\7.CBS | plain=\\7"},
      {"last DD wins", "DD A\r\nDD B", "ansi=B\\7.CBS | plain=B\\7"},
      {"DD cut into .CBS", "DD " + dir76,
       "ansi=" + dir76 + "\\7. | plain=" + dir76 + "\\7"},
      {"DD cut before the name", "DD " + dir78,
       "ansi=" + dir78 + "\\ | plain=" + dir78 + "\\"},
  });
  EXPECT_EQ("ansi=C:\\B\\123.CBS | plain=C:\\B\\123",
            Describe(Read("DD C:\\B", RunMode::kBulletin, "123")));
  // Door mode skips DD but still takes the keys around it, as the port shows.
  ExpectCases({{"DD in door mode", "DD C:\\BULL\r\nCM 1", "comPort=1"}},
              RunMode::kDoor);
}

TEST(HostConfig, LongLinesAndLfLineEnds) {
  // LF alone ends no line: the file is one line of 255 characters.
  std::string lfOnly = "LR C:\\HOST\nCM 2\n";
  // The repeats bring the text to 416 characters, well past the 255 cut. No colour or port may
  // appear in the result, because the keys after each LF are not at a line start.
  for (int i = 0; i < 40; ++i) lfOnly += "WF 1\nCM 3\n";
  const std::string a79(79, 'A');
  // In the last row "LR " and 252 letters fill the 255 columns, so "CM 3" starts at column 256 and
  // is skipped with the rest of its line. Reading resumes after the CR LF, where WF 1 is found.
  ExpectCases({
      {"LF-only file", lfOnly, "userFileDir=" + lfOnly.substr(3, 79)},
      {"300 characters, next line read",
       "LR " + std::string(297, 'A') + "\r\nCM 2",
       "comPort=2 | userFileDir=" + a79},
      {"key in the skipped rest",
       "LR " + std::string(252, 'A') + "CM 3\r\nWF 1",
       "userFileDir=" + a79 + " | heading=" + kEsc + "[0;34;4"},
  });
}

// What the reader keeps so that the run can tell why a key is missing.
TEST(HostConfig, KeysReadAndTheHintsForAMissingOne) {
  const std::string upperCase =
      "a line \"dd ...\" is not read: keys are upper case";
  const std::string bom = "the file starts with a UTF-8 byte-order mark";
  const struct {
    const char* label;
    std::string text;
    std::uint16_t read, otherCase;
    std::string ddHints;
  } kCases[] = {
      {"upper case", "CM 1\r\nDD C:\\B", kKeyCm | kKeyDd, 0, ""},
      {"an empty file is a CM line", "", kKeyCm, 0, ""},
      {"other cases", "dd C:\\B\r\nCm 1\r\nlR x", 0, kKeyDd | kKeyCm | kKeyLr,
       upperCase},
      {"not at a key's start", "m. 1\r\nF.DU", 0, 0, ""},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "DD C:\\B\r\nCM 1",
       kKeyCm, 0, bom},
      {"both",
       "\xEF\xBB\xBF"
       "CM 1\r\nDd x",
       0, kKeyDd, upperCase + "; " + bom},
  };
  for (const auto& c : kCases) {
    HostConfig config = Read(c.text);
    EXPECT_EQ(c.read, config.keysRead) << c.label;
    EXPECT_EQ(c.otherCase, config.keysInOtherCase) << c.label;
    EXPECT_EQ(c.ddHints, MissingKeyHints(config, kKeyDd)) << c.label;
  }
  EXPECT_EQ("a line \"cm ...\" is not read: keys are upper case",
            MissingKeyHints(Read("Cm 1"), kKeyCm));
}

// The file itself: the path built from the host folder, the file found in
// another letter case, and the lines read to the Ctrl-Z.
class HostConfigFile : public DriveFolderTest {};

TEST_F(HostConfigFile, ReadsTheFileInTheHostFolder) {
  std::filesystem::create_directory(dir_ + "/HOST");
  // CM 4 stands after the Ctrl-Z, so port 3 shows that reading stopped there. The literal is split
  // because "C" is a hex digit and would otherwise become part of the \x1a escape.
  const std::string text =
      "CM 3\r\nLR C:\\U\r\nDD C:\\BULL\r\nOF 15\r\nOB 1\r\n\x1a"
      "CM 4\r\n";
  const std::string want =
      "comPort=3 | userFileDir=C:\\U | ansi=C:\\BULL\\7.CBS | "
      "plain=C:\\BULL\\7 | frame=" +
      kEsc + "[1;37;44m";
  // A host folder with or without a trailing backslash must lead to the same file, and the last
  // row differs in case for both the folder and the file name.
  const struct {
    const char* hostDir;
    const char* file;
  } kCases[] = {
      {"C:", "GT.CNF"},
      {"C:\\", "GT.CNF"},
      {"C:", "gt.cnf"},
      {"C:\\host", "HOST/Gt.Cnf"},
  };
  for (const auto& c : kCases) {
    WriteBytes(dir_ + "/" + c.file, text);
    HostConfig config;
    ReadHostConfig(c.hostDir, RunMode::kBulletin, "7", config);
    EXPECT_EQ(want, Describe(config)) << c.hostDir << " " << c.file;
    // Otherwise a GT.CNF from an earlier row could satisfy a later row that means to test another
    // spelling.
    std::filesystem::remove(dir_ + "/" + c.file);
  }
}

}  // namespace
