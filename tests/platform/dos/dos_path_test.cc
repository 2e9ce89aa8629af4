// DOS path texts turned into host paths: drive folders, backslashes, names
// found in another case, and the error numbers of what is missing.

#include "platform/dos/dos_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/dos_error.h"
#include "support/korva_process.h"
#include "support/test_settings.h"

namespace {

namespace fs = std::filesystem;

// A drive X: folder holding
//   GT.CNF  BULL/OLD.CBS  Bbs/User.Ctl  CASES/{Data.Txt,DATA.TXT}
//   LOWER/{Note.txt,note.txt}  MIXED/{Note.txt,NoTe.txt}
//   BOTH/{note.txt,Note.txt,NOTE.TXT}  NEWSLETTERS/  CASES/DATAFILE1.TXT
class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDir();
    for (const char* folder :
         {"BULL", "Bbs", "CASES", "LOWER", "MIXED", "BOTH", "NEWSLETTERS"}) {
      fs::create_directory(root_ + "/" + folder);
    }
    for (const char* file :
         {"GT.CNF", "BULL/OLD.CBS", "Bbs/User.Ctl", "CASES/Data.Txt",
          "CASES/DATA.TXT", "LOWER/Note.txt", "LOWER/note.txt",
          "MIXED/Note.txt", "MIXED/NoTe.txt", "BOTH/note.txt", "BOTH/Note.txt",
          "BOTH/NOTE.TXT", "CASES/DATAFILE1.TXT"}) {
      std::ofstream(root_ + "/" + file) << "x";
    }
    MapDrive('X', root_);
    MapDrive('Q', "");
  }
  void TearDown() override {
    unsetenv("KORVA_DRIVE_X");
    unsetenv("KORVA_DRIVE_x");
    MapDrive('X', "");
    RemoveTree(root_);
  }
  std::string root_;
};

TEST_F(DosPathTest, MapsDrivesAndNamesOrTellsWhatIsMissing) {
  using namespace std::string_view_literals;
  static const struct {
    std::string_view dosPath;
    bool forCreate;
    int wantCode;
    const char* wantUnderRoot;  // when wantCode is 0
  } kCases[] = {
      {"X:\\GT.CNF", false, 0, "GT.CNF"},
      {"x:\\GT.CNF", false, 0, "GT.CNF"},
      {"X:\\gt.cnf", false, 0, "GT.CNF"},
      {"X:\\\\GT.CNF", false, 0, "GT.CNF"},
      {"X:\\bbs\\USER.CTL", false, 0, "Bbs/User.Ctl"},
      {"X:\\CASES\\data.txt", false, 0, "CASES/DATA.TXT"},
      {"X:\\CASES\\Data.Txt", false, 0, "CASES/Data.Txt"},
      {"X:\\LOWER\\NOTE.TXT", false, 0, "LOWER/note.txt"},
      {"X:\\MIXED\\NOTE.TXT", false, 0, "MIXED/NoTe.txt"},
      // No exact match: all upper case wins over all lower and mixed.
      {"X:\\BOTH\\nOTE.TXT", false, 0, "BOTH/NOTE.TXT"},
      {"X:\\BOTH\\note.TXT", true, 0, "BOTH/NOTE.TXT"},
      {"X:\\BULL", false, 0, "BULL"},
      {"X:\\BULL\\7.CBS", false, 2, nullptr},
      {"X:\\NOPE.CNF", false, 2, nullptr},
      {"X:\\NOPE\\GT.CNF", false, 3, nullptr},
      {"X:\\NOPE\\GT.CNF", true, 3, nullptr},
      {"X:\\GT.CNF\\X", false, 3, nullptr},
      {"X:\\GT.CNF\\X", true, 3, nullptr},
      {"Q:\\GT.CNF", false, 3, nullptr},
      {"Q:\\GT.CNF", true, 3, nullptr},
      {"X:\\bull\\7.CBS", true, 0, "BULL/7.CBS"},
      {"X:\\BULL\\new.cbs", true, 0, "BULL/new.cbs"},
      {"X:\\BULL\\old.cbs", true, 0, "BULL/OLD.CBS"},
      {"X:\\GT.CNF", true, 0, "GT.CNF"},
      // On a drive . and .. are resolved in the text, before any lookup.
      {"X:\\NOPE\\..\\GT.CNF", false, 0, "GT.CNF"},
      {"X:\\.\\BULL\\.\\OLD.CBS", false, 0, "BULL/OLD.CBS"},
      {"X:\\..", false, 3, nullptr},
      {"X:\\BULL\\..\\..\\BULL\\7.CBS", true, 3, nullptr},
      // The first NUL ends the name.
      {"X:\\GT.CNF\0\\7.CBS"sv, true, 0, "GT.CNF"},
      {"X:\\BULL\0\\..\\GT.CNF"sv, false, 0, "BULL"},
  };
  for (const auto& c : kCases) {
    std::string host = "untouched";
    int code = HostPathOf(c.dosPath, c.forCreate, host).code;
    EXPECT_EQ(c.wantCode, code) << c.dosPath << (c.forCreate ? " create" : "");
    if (c.wantCode == 0) {
      EXPECT_EQ(root_ + "/" + c.wantUnderRoot, host) << c.dosPath;
    }
  }
}

TEST_F(DosPathTest, FailuresSayWhy) {
  const struct {
    const char* dosPath;
    bool forCreate;
    int code;
    const char* hostUnderRoot;  // nullptr: no host path
    std::string reason;         // "$" stands for the drive folder
  } kCases[] = {
      // DOS asks for NEWSLETT and DATAFILE.TXT, which the host has not.
      {"X:\\NEWSLETTERS\\7.CBS", true, 3, nullptr,
       "folder $/NEWSLETT not found; the host has $/NEWSLETTERS, which DOS "
       "does not see under that name"},
      {"x:\\newsletters\\GT.CNF", false, 3, nullptr,
       "folder $/newslett not found; the host has $/NEWSLETTERS, which DOS "
       "does not see under that name"},
      {"X:\\CASES\\DataFile1.txt", false, 2, "CASES/DataFile.txt",
       "No such file or directory; the host has $/CASES/DATAFILE1.TXT, which "
       "DOS does not see under that name"},
      {"Q:\\GT.CNF", false, 3, nullptr, "drive Q: has no KORVA_DRIVE_Q"},
      {"1:\\GT.CNF", false, 3, nullptr, "1: is not a drive"},
      {"X:\\NOPE\\GT.CNF", true, 3, nullptr, "folder $/NOPE not found"},
      {"X:\\GT.CNF\\X", false, 3, nullptr, "$/GT.CNF is not a folder"},
      {"X:\\GT.CNF\\X\\Y", true, 3, nullptr, "$/GT.CNF is not a folder"},
      {"X:\\BULL\\..\\..\\GT.CNF", false, 3, nullptr,
       ".. goes above the root of drive X:"},
      {"X:\\NOPE.CNF", false, 2, "NOPE.CNF", "No such file or directory"},
  };
  for (const auto& c : kCases) {
    std::string host;
    DosFailure failure = HostPathOf(c.dosPath, c.forCreate, host);
    EXPECT_EQ(c.code, failure.code) << c.dosPath;
    EXPECT_STREQ(c.forCreate ? "creating" : "opening", failure.verb);
    ASSERT_NE(nullptr, failure.names) << c.dosPath;
    EXPECT_EQ(c.dosPath, failure.names->what);
    EXPECT_EQ(c.hostUnderRoot ? root_ + "/" + c.hostUnderRoot : "",
              failure.names->hostPath)
        << c.dosPath;
    std::string reason = c.reason;
    for (std::size_t at = reason.find('$'); at != std::string::npos;
         at = reason.find('$', at + root_.size())) {
      reason.replace(at, 1, root_);
    }
    EXPECT_EQ(reason, failure.names->reason) << c.dosPath;
  }
}

// On a drive, names are DOS names: blanks at the end are padding, and every
// name, folder or file, to open or to make, is asked for cut to 8.3, even
// where the host has the long one too. A host path keeps every name as
// written.
TEST_F(DosPathTest, DriveNamesAreDosNames) {
  for (const char* folder :
       {"BULLETIN", "LONG", "LONG/BULLETIN", "LONG/BULLETINS", "HOST",
        "HOST/BULLETIN", "HOST/BULL   "}) {
    fs::create_directory(root_ + "/" + folder);
  }
  std::ofstream(root_ + "/BULLETIN/TopUsers.cbs") << "x";
  std::ofstream(root_ + "/BULLETIN/NEWSLETTER.CBS") << "x";
  const std::string hostFolder = root_ + "/HOST";
  const struct {
    std::string dosPath;  // "$" stands for the host folder
    bool forCreate;
    int wantCode;
    std::string want;  // under the drive's root, or under "$"
  } kCases[] = {
      {"X:\\BULLETINS\\7.CBS", true, 0, "BULLETIN/7.CBS"},
      {"X:\\bulletins\\7", true, 0, "BULLETIN/7"},
      {"X:\\BULLETINS\\GT.CNF", false, 2, ""},
      // The DOS form when both are there.
      {"X:\\LONG\\BULLETINS\\7", true, 0, "LONG/BULLETIN/7"},
      {"X:\\LONG\\BULLETINSX\\7", true, 0, "LONG/BULLETIN/7"},
      {"X:\\BULL   \\..\\GT.CNF  ", false, 0, "GT.CNF"},
      {"X:\\   \\GT.CNF", false, 0, "GT.CNF"},
      {"X:\\BULLETIN   \\TOPUSERS.CBS ", true, 0, "BULLETIN/TopUsers.cbs"},
      // The file made: 8.3, an earlier one in another case kept by name.
      {"X:\\BULLETIN\\TOPUSERS1.CBS", true, 0, "BULLETIN/TopUsers.cbs"},
      {"X:\\BULLETIN\\TOPUSERS1", true, 0, "BULLETIN/TOPUSERS"},
      {"X:\\BULLETIN\\ABCDEFGHI.CBSX", true, 0, "BULLETIN/ABCDEFGH.CBS"},
      {"X:\\BULLETIN\\A.", true, 0, "BULLETIN/A"},
      // A long host file alone is not replaced: DOS asks for the cut one.
      {"X:\\BULLETIN\\NEWSLETTER.CBS", true, 0, "BULLETIN/NEWSLETT.CBS"},
      {"X:\\BULLETIN\\TOPUSERS1.CBS", false, 0, "BULLETIN/TopUsers.cbs"},
      {"X:\\BULLETIN\\TOPUSERS.CBSX", false, 0, "BULLETIN/TopUsers.cbs"},
      // A second dot.
      {"X:\\GT.CNF.BAK", false, 3, ""},
      {"X:\\A.B.C\\7", true, 3, ""},
      {"X:\\BULL\\7.CBS.", true, 3, ""},
      {"X:\\...\\GT.CNF", false, 3, ""},
      // A host path: blanks, long names and dots are the host's.
      {"$/BULLETINS/7", true, 3, ""},
      {"$/BULL   /7", true, 0, "$/BULL   /7"},
      {"$/BULL/7", true, 3, ""},
      {"$/BULLETIN/TOPUSERS1.CBS", true, 0, "$/BULLETIN/TOPUSERS1.CBS"},
      {"$/BULLETIN/A.B.C", true, 0, "$/BULLETIN/A.B.C"},
  };
  for (const auto& c : kCases) {
    std::string dosPath = c.dosPath;
    if (dosPath[0] == '$') dosPath.replace(0, 1, hostFolder);
    std::string host = "untouched";
    int code = HostPathOf(dosPath, c.forCreate, host).code;
    EXPECT_EQ(c.wantCode, code) << dosPath << (c.forCreate ? " create" : "");
    if (c.wantCode == 0) {
      std::string want = c.want[0] == '$' ? hostFolder + c.want.substr(1)
                                          : root_ + "/" + c.want;
      EXPECT_EQ(want, host) << dosPath;
    }
  }
}

// A character DOS keeps out of names, in a folder or in the file's name,
// is error 3 on a drive with the character as the reason; the same name on
// a host path is the host's.
TEST_F(DosPathTest, CharactersDosForbidsAreNamed) {
  // "/" is left out: it separates names on every path.
  std::string forbidden = "\"*+,:;<=>?[]|";
  for (int code = 1; code < 32; ++code) forbidden += static_cast<char>(code);
  const std::string allowed = "!#$%&'()-@^_`{}~ \x80\xFF";
  for (char ch : forbidden + allowed) {
    bool refused = forbidden.find(ch) != std::string::npos;
    const std::string name = std::string("A") + ch + "B";
    const std::string label =
        "byte " + std::to_string(static_cast<unsigned char>(ch));
    for (const std::string& dosPath :
         {"X:\\BULL\\" + name, "X:\\" + name + "\\7"}) {
      std::string host;
      DosFailure failure = HostPathOf(dosPath, true, host);
      if (!refused) {
        if (dosPath.ends_with(name)) {
          EXPECT_EQ(0, failure.code) << label;
          EXPECT_EQ(root_ + "/BULL/" + name, host) << label;
        }
        continue;
      }
      EXPECT_EQ(3, failure.code) << label << " in " << dosPath;
      ASSERT_NE(nullptr, failure.names) << label;
      EXPECT_EQ(std::string("not a DOS name: '") + ch + "'",
                failure.names->reason)
          << label;
      EXPECT_EQ("", failure.names->hostPath) << label;
    }
    std::string host;
    EXPECT_EQ(0, HostPathOf(root_ + "/BULL/" + name, true, host).code) << label;
    EXPECT_EQ(root_ + "/BULL/" + name, host) << label;
  }
  std::string host;
  DosFailure twoDots = HostPathOf("X:\\BULL.OLD.1\\7", true, host);
  EXPECT_EQ(3, twoDots.code);
  ASSERT_NE(nullptr, twoDots.names);
  EXPECT_EQ("not a DOS name: a second '.'", twoDots.names->reason);
}

// A bulletin named after a DOS device would be the device to DOS: refused
// with or without an extension, in any case; other names, opening and host
// paths are as before.
TEST_F(DosPathTest, DeviceNamesAreRefusedForTheFileMade) {
  const struct {
    const char* name;
    bool device;
  } kCases[] = {
      {"CON", true},      {"prn", true},         {"Aux.CBS", true},
      {"NUL", true},      {"NUL.CBS", true},     {"COM1", true},
      {"com4.cbs", true}, {"LPT1", true},        {"LPT3.CBS", true},
      {"CLOCK$", true},   {"clock$.cbs", true},  {"NUL  .CBS", true},
      {"COM5", false},    {"LPT4", false},       {"COM", false},
      {"NULL", false},    {"CONSOLE", false},    {"CON1.CBS", false},
      {"XNUL", false},    {"EMMXXXX0", true},    {"xmsxxxx0.cbs", true},
      {"MSCD001", true},  {"MSCD001.CBS", true}, {"EMMXXXX01", true},
      {"EMMXXXX", false}, {"MSCD002", false},
  };
  for (const auto& c : kCases) {
    const std::string dosPath = std::string("X:\\BULL\\") + c.name;
    std::string host;
    DosFailure failure = HostPathOf(dosPath, true, host);
    EXPECT_EQ(c.device ? 5 : 0, failure.code) << c.name;
    if (c.device) {
      ASSERT_NE(nullptr, failure.names) << c.name;
      EXPECT_EQ("a DOS device name", failure.names->reason) << c.name;
      EXPECT_TRUE(failure.names->hostPath.starts_with(root_ + "/BULL/"))
          << c.name;
      EXPECT_EQ(2, HostPathOf(dosPath, false, host).code) << c.name;
    }
    EXPECT_EQ(0, HostPathOf(root_ + "/BULL/" + c.name, true, host).code)
        << c.name;
  }
}

// Drive settings are taken at start: a lower-case letter names the drive
// too, the upper-case one wins, and one that cannot be used leaves the drive
// unmapped with its reason.
TEST_F(DosPathTest, DriveSettingsInEitherCase) {
  const struct {
    const char* upper;   // KORVA_DRIVE_X, nullptr: unset; "$": the folder
    const char* lower;   // KORVA_DRIVE_x
    const char* reason;  // nullptr: drive X: maps to the folder
  } kCases[] = {
      {"$", nullptr, nullptr},
      {nullptr, "$", nullptr},
      {"$", "/nowhere", nullptr},
      {"/nowhere", "$", "KORVA_DRIVE_X is /nowhere: No such file or directory"},
      {"", nullptr, "KORVA_DRIVE_X is empty"},
      {nullptr, "", "KORVA_DRIVE_x is empty"},
      {nullptr, nullptr, "drive X: has no KORVA_DRIVE_X"},
  };
  const std::string file = root_ + "/GT.CNF";
  for (const auto& c : kCases) {
    const char* values[] = {c.upper, c.lower};
    const char* names[] = {"KORVA_DRIVE_X", "KORVA_DRIVE_x"};
    for (int i = 0; i < 2; ++i) {
      if (values[i] == nullptr) {
        unsetenv(names[i]);
      } else {
        std::string value = values[i];
        setenv(names[i], value == "$" ? root_.c_str() : values[i], 1);
      }
    }
    // As a run reads its settings at start.
    Settings read;
    ReadSettings(read);
    TestSettings().drives['X' - 'A'] = read.drives['X' - 'A'];
    std::string label = std::string(c.upper ? c.upper : "unset") + " / " +
                        (c.lower ? c.lower : "unset");
    std::string host;
    DosFailure failure = HostPathOf("x:\\GT.CNF", false, host);
    if (c.reason == nullptr) {
      EXPECT_EQ(0, failure.code) << label;
      EXPECT_EQ(file, host) << label;
    } else {
      EXPECT_EQ(3, failure.code) << label;
      ASSERT_NE(nullptr, failure.names) << label;
      EXPECT_EQ(c.reason, failure.names->reason) << label;
    }
  }
}

}  // namespace
