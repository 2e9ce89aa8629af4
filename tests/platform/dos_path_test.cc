// DOS path texts turned into host paths: drive folders, backslashes, names
// found in another case, and the error numbers of what is missing.

#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_korva.h"
#include "support/use_settings.h"

namespace {

namespace fs = std::filesystem;

// A drive X: folder holding
//   GT.CNF  BULL/OLD.CBS  Bbs/User.Ctl  CASES/{Data.Txt,DATA.TXT}
//   LOWER/{Note.txt,note.txt}  MIXED/{Note.txt,NoTe.txt}
class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDir();
    for (const char* folder : {"BULL", "Bbs", "CASES", "LOWER", "MIXED"}) {
      fs::create_directory(root_ + "/" + folder);
    }
    for (const char* file :
         {"GT.CNF", "BULL/OLD.CBS", "Bbs/User.Ctl", "CASES/Data.Txt",
          "CASES/DATA.TXT", "LOWER/Note.txt", "LOWER/note.txt",
          "MIXED/Note.txt", "MIXED/NoTe.txt"}) {
      std::ofstream(root_ + "/" + file) << "x";
    }
    // The variables must be in place before UseEnvironmentSettings takes them up. Q is cleared so
    // that a value from the caller's environment cannot give the missing-drive cases a folder.
    setenv("KORVA_DRIVE_X", root_.c_str(), 1);
    unsetenv("KORVA_DRIVE_Q");
    UseEnvironmentSettings();
  }
  // Clears the lower-case variable too, which only one test sets, and renews the settings before
  // the folder they named is removed.
  void TearDown() override {
    unsetenv("KORVA_DRIVE_X");
    unsetenv("KORVA_DRIVE_Q");
    unsetenv("KORVA_DRIVE_x");
    UseEnvironmentSettings();
    RemoveTree(root_);
  }
  std::string root_;
};

TEST_F(DosPathTest, MapsDrivesAndNamesOrTellsWhatIsMissing) {
  // An exact spelling wins. Otherwise CASES prefers the all-upper name, LOWER the all-lower one,
  // and MIXED gives NoTe.txt, which sorts before Note.txt because 'T' is below 't'. Code 2 means
  // only the last name is missing, 3 that the drive or a folder on the way is, or that a file
  // stands where a folder is needed. With forCreate a missing last name is no error and keeps its
  // typed case, while its folder still takes the case on disk: bull\7.CBS gives BULL/7.CBS.
  static const struct {
    const char* dosPath;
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
  };
  for (const auto& c : kCases) {
    // Reset for each row, so a path left by the row before cannot pass for this one's result.
    std::string host = "untouched";
    int code = HostPathOf(c.dosPath, c.forCreate, host);
    EXPECT_EQ(c.wantCode, code) << c.dosPath << (c.forCreate ? " create" : "");
    if (c.wantCode == 0) {
      EXPECT_EQ(root_ + "/" + c.wantUnderRoot, host) << c.dosPath;
    }
  }
}

TEST_F(DosPathTest, DriveSettingNamesTheLetterInUpperCase) {
  // An empty value counts as no drive at all, hence 3 and not a path from the host's root.
  setenv("KORVA_DRIVE_Q", "", 1);
  setenv("KORVA_DRIVE_x", "/nowhere", 1);
  UseEnvironmentSettings();
  std::string host;
  EXPECT_EQ(3, HostPathOf("Q:\\GT.CNF", false, host)) << "empty setting";
  EXPECT_EQ(0, HostPathOf("x:\\GT.CNF", false, host));
  EXPECT_EQ(root_ + "/GT.CNF", host);
  // With the upper-case variable gone, the lower-case one is still set, yet x: is now missing: it
  // is not even a fallback.
  unsetenv("KORVA_DRIVE_X");
  UseEnvironmentSettings();
  EXPECT_EQ(3, HostPathOf("x:\\GT.CNF", false, host));
}

}  // namespace
