// Bulletins replace their earlier versions whole, keep their mode, and leave
// no temporary file behind on any way out.
#include "platform/dos/bulletin_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "hostgen.h"
#include "platform/posix/temp_file.h"
#include "support/korva_process.h"
#include "support/test_settings.h"

namespace {

// Takes bulletins through locate, create, write, finish and replace in a temporary folder mapped
// as drive B:, and checks the folder's contents along the way. Each test declares its
// BulletinFolder first, so the destructor removes the tree even when a failed ASSERT returns
// early.
struct BulletinFolder {
  std::string root = MakeTempDir();
  ~BulletinFolder() { RemoveTree(root); }
};

void SetDrive(const std::string& folder) { MapDrive('B', folder); }

// Returns the first DOS error code that is not 0; after a failed look-up no creation is tried.
int Create(const char* dosPath, BulletinFile& file) {
  if (int err = LocateBulletinFile(dosPath, file).code; err != 0) return err;
  return CreateBulletinFile(file).code;
}

TEST(BulletinFile, ReplacesBothOnlyWhenFinished) {
  BulletinFolder folder;
  SetDrive(folder.root);
  WriteBytes(folder.root + "/7.CBS", "old ansi");
  WriteBytes(folder.root + "/7", "old plain");
  chmod((folder.root + "/7").c_str(), 0640);

  BulletinFile ansi, plain;
  ASSERT_EQ(Create("B:\\7.cbs", ansi), 0);  // found in its case
  ASSERT_EQ(Create("B:\\7", plain), 0);
  std::string big(200000, 'x');
  ASSERT_EQ(WriteBulletinFile(ansi, big).code, 0);
  ASSERT_EQ(WriteBulletinFile(plain, "new plain").code, 0);
  EXPECT_EQ(ListDir(folder.root).size(), 4u);  // two temporaries beside
  EXPECT_EQ(ReadFileBytes(folder.root + "/7"), "old plain");

  ASSERT_EQ(FinishBulletinFile(ansi).code, 0);
  ASSERT_EQ(FinishBulletinFile(plain).code, 0);
  // Both files are finished, yet the old text still stands: the new ones take their places only in
  // ReplaceBulletins.
  EXPECT_EQ(ReadFileBytes(folder.root + "/7.CBS"), "old ansi");
  ASSERT_EQ(ReplaceBulletins(ansi, plain).code, 0);

  EXPECT_EQ(ListDir(folder.root), (std::vector<std::string>{"7", "7.CBS"}));
  EXPECT_EQ(ReadFileBytes(folder.root + "/7.CBS"), big);
  EXPECT_EQ(ReadFileBytes(folder.root + "/7"), "new plain");
  struct stat info;
  ASSERT_EQ(stat((folder.root + "/7").c_str(), &info), 0);
  // The mask drops the file type bits; 0640 is the mode the old file was given above.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(BulletinFile, DiscardLeavesTheOldFilesAlone) {
  BulletinFolder folder;
  SetDrive(folder.root);
  WriteBytes(folder.root + "/7", "old");
  BulletinFile plain;
  ASSERT_EQ(Create("B:\\7", plain), 0);
  ASSERT_EQ(WriteBulletinFile(plain, "half").code, 0);
  DiscardTempFiles();
  EXPECT_EQ(ListDir(folder.root), std::vector<std::string>{"7"});
  EXPECT_EQ(ReadFileBytes(folder.root + "/7"), "old");
  FinishBulletinFile(plain);
}

TEST(BulletinFile, CreateFailsAsTheHostsCreateWould) {
  BulletinFolder folder;
  SetDrive(folder.root);
  WriteBytes(folder.root + "/RO", "read only");
  // A rename over a 0444 file needs write access to the folder only, so the expected 5 has to come
  // from the file's own mode.
  chmod((folder.root + "/RO").c_str(), 0444);
  mkdir((folder.root + "/DIR").c_str(), 0755);
  struct Case {
    const char* path;
    int error;
  } cases[] = {
      {"B:\\NOWHERE\\7", 3},
      {"Q:\\7", 3},
      {"B:\\RO", 5},
      {"B:\\DIR", 5},
  };
  for (const Case& c : cases) {
    BulletinFile file;
    EXPECT_EQ(Create(c.path, file), c.error) << c.path;
  }
  // Also shows that no failed create left a temporary behind.
  EXPECT_EQ(ListDir(folder.root), (std::vector<std::string>{"DIR", "RO"}));
}

}  // namespace
