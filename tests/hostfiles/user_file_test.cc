// USER.CTL access: the path, the record count, the record layout and the
// blocks of 100 records, on files on disk and in memory.
#include "hostfiles/user_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hostgen.h"
#include "support/drive_folder.h"
#include "support/korva_process.h"
#include "support/memory_file.h"

namespace {

namespace fs = std::filesystem;

// User k of a test file: every figure tells k apart.
HostUser Numbered(int k) {
  HostUser user;
  user.name = "USER " + std::to_string(k);
  user.headFlag = static_cast<std::uint8_t>(k % 3 == 0);
  user.midFlag = static_cast<std::uint8_t>(k % 5 == 0);
  user.rankFlag = static_cast<std::uint8_t>(k % 7);
  user.accessLevel = static_cast<char>('A' + k % 26);
  user.calls = static_cast<std::uint16_t>(k);
  user.uploadKb = static_cast<std::uint16_t>(60000 + k);
  user.filesUploaded = static_cast<std::uint16_t>(k * 3);
  user.downloadKb = static_cast<std::uint16_t>(k * 256 + 1);
  user.filesDownloaded = static_cast<std::uint16_t>(k * 5);
  return user;
}

// How far the reader has read into its file: each block read moves it by
// up to one block.
off_t ReadSoFar(const UserFile& users) {
  return lseek(users.file.fd, 0, SEEK_CUR);
}

// The offset after `blocks` block reads of a file of `size` bytes.
off_t AfterBlocks(int blocks, std::size_t size) {
  return static_cast<off_t>(std::min<std::size_t>(blocks * 100 * 176, size));
}

std::string NumberedBytes(int count) {
  std::vector<HostUser> users;
  for (int k = 1; k <= count; ++k) users.push_back(Numbered(k));
  return UserFileBytes(users);
}

// The record's fields as text; the name field whole, NULs shown as "~".
std::string Describe(const UserRecord& record) {
  std::string name(record.name, sizeof record.name);
  for (char& ch : name) {
    if (ch == '\0') ch = '~';
  }
  return "head=" + std::to_string(record.headFlag) + " name=" + name +
         " calls=" + std::to_string(record.calls) +
         " mid=" + std::to_string(record.midFlag) +
         " rank=" + std::to_string(record.rankFlag) +
         " level=" + std::string(1, record.accessLevel) +
         " up=" + std::to_string(record.uploadKb) +
         " upfiles=" + std::to_string(record.filesUploaded) +
         " down=" + std::to_string(record.downloadKb) +
         " downfiles=" + std::to_string(record.filesDownloaded);
}

// What Numbered(k) must decode to, field by field.
std::string Want(int k) {
  HostUser user = Numbered(k);
  UserRecord record;
  record.headFlag = user.headFlag;
  std::memcpy(record.name, user.name.data(), user.name.size());
  record.calls = user.calls;
  record.midFlag = user.midFlag;
  record.rankFlag = user.rankFlag;
  record.accessLevel = user.accessLevel;
  record.uploadKb = user.uploadKb;
  record.filesUploaded = user.filesUploaded;
  record.downloadKb = user.downloadKb;
  record.filesDownloaded = user.filesDownloaded;
  return Describe(record);
}

TEST(UserRecordLayout, FieldsAtTheirOffsetsLittleEndian) {
  std::string bytes(176, '\x5a');
  const std::string name = std::string("AB\0CD", 5) + std::string(26, 'z');
  bytes.replace(1, 31, name);
  const struct {
    std::size_t offset;
    std::string value;
  } kFields[] = {
      {0, "\x01"},
      {66, "\x34\x12"},
      {68, "\x02"},
      {113, "\x03"},
      {134, "Q"},
      {142, "\xfe\xff"},
      {144, "\x01\x80"},
      {146, std::string("\x00\x01", 2)},
      {148, std::string("\xff\x00", 2)},
  };
  for (const auto& field : kFields) {
    bytes.replace(field.offset, field.value.size(), field.value);
  }
  UserRecord record =
      DecodeUserRecord(reinterpret_cast<const unsigned char*>(bytes.data()));
  EXPECT_EQ("head=1 name=AB~CD" + std::string(26, 'z') +
                " calls=4660 mid=2 rank=3 level=Q up=65534 upfiles=32769"
                " down=256 downfiles=255",
            Describe(record));
}

class UserFileTest : public DriveFolderTest {
 protected:
  // Opens USER.CTL of drive C: rooted at `root` below the temporary folder.
  void Open(const std::string& root, const std::string& hostDir,
            const std::string& userFileDir, UserFile& users) {
    MapDrive('C', dir_ + "/" + root);
    HostConfig config;
    config.userFileDir = userFileDir;
    OpenUserFile(hostDir, config, users);
  }

  void Write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(dir_ + "/" + path).parent_path());
    WriteBytes(dir_ + "/" + path, bytes);
  }
};

TEST_F(UserFileTest, FindsTheFileAndCountsWholeRecords) {
  const std::string folder69(69, 'L');
  const struct {
    const char* label;
    std::string file;  // below the case's drive root
    std::string bytes;
    std::string hostDir, userFileDir;
    std::uint32_t count;
  } kCases[] = {
      {"empty", "USER.CTL", "", "C:", "", 0},
      {"one record", "USER.CTL", NumberedBytes(1), "C:", "", 1},
      {"stray bytes", "USER.CTL", NumberedBytes(250) + std::string(100, 'S'),
       "C:", "", 250},
      {"175 stray bytes", "USER.CTL", NumberedBytes(3) + std::string(175, 'S'),
       "C:", "", 3},
      {"the limit", "USER.CTL", NumberedBytes(4096), "C:", "", 4096},
      {"lower case", "user.ctl", NumberedBytes(3), "C:", "", 3},
      {"host folder", "HOST/USER.CTL", NumberedBytes(4), "C:\\HOST", "", 4},
      {"LR folder", "SHARED/USER.CTL", NumberedBytes(5), "C:\\HOST",
       "C:\\SHARED", 5},
      {"LR with a backslash", "SHARED/USER.CTL", NumberedBytes(5), "C:\\HOST",
       "C:\\SHARED\\", 5},
      // DOS asks for the folder as LLLLLLLL.
      {"path cut at 79", "LLLLLLLL/USER.C", NumberedBytes(6), "C:\\HOST",
       "C:\\" + folder69, 6},
  };
  int root = 0;
  for (const auto& c : kCases) {
    std::string rootName = "case" + std::to_string(++root);
    Write(rootName + "/" + c.file, c.bytes);
    // A decoy in the host folder, which an LR folder must win over.
    if (!c.userFileDir.empty()) {
      Write(rootName + "/HOST/USER.CTL", NumberedBytes(2));
    }
    auto users = std::make_unique<UserFile>();
    Open(rootName, c.hostDir, c.userFileDir, *users);
    EXPECT_EQ(c.count, users->recordCount) << c.label;
    EXPECT_EQ(0, ReadSoFar(*users)) << c.label;
    if (c.count > 0) {
      EXPECT_EQ(Want(1), Describe(NextUserRecord(*users))) << c.label;
    }
    CloseUserFile(*users);
  }
}

// Fetches 1 to 100 come from the first read, 101 to 200 from the second,
// 201 to 250 from a third; the stray bytes are never delivered.
TEST_F(UserFileTest, RecordsComeInBlocksOf100) {
  const std::string bytes = NumberedBytes(250) + std::string(100, 'S');
  Write("USER.CTL", bytes);
  for (bool fromFile : {true, false}) {
    auto users = std::make_unique<UserFile>();
    if (fromFile) {
      Open("", "C:", "", *users);
    } else {
      StartUserFile(MemoryDosFile(bytes), 250, *users);
    }
    ASSERT_EQ(250u, users->recordCount);
    for (int k = 1; k <= 250; ++k) {
      ASSERT_EQ(Want(k), Describe(NextUserRecord(*users)))
          << (fromFile ? "file" : "memory") << " record " << k;
      ASSERT_EQ(AfterBlocks((k - 1) / 100 + 1, bytes.size()), ReadSoFar(*users))
          << (fromFile ? "file" : "memory") << " record " << k;
    }
    CloseUserFile(*users);
  }
}

// A block that ends early leaves the slots it did not reach as they were:
// after record 101, slot 2 still holds record 2 of the first block, and
// the next fetch reads nothing, though the file has grown meanwhile.
TEST_F(UserFileTest, ShortBlockKeepsTheOldSlots) {
  const std::string bytes = NumberedBytes(101);
  Write("USER.CTL", bytes);
  for (bool fromFile : {true, false}) {
    auto users = std::make_unique<UserFile>();
    if (fromFile) {
      Open("", "C:", "", *users);
    } else {
      StartUserFile(MemoryDosFile(bytes), 101, *users);
    }
    for (int k = 1; k <= 100; ++k) NextUserRecord(*users);
    EXPECT_EQ(AfterBlocks(1, bytes.size()), ReadSoFar(*users));
    NextUserRecord(*users);
    EXPECT_EQ(AfterBlocks(2, bytes.size()), ReadSoFar(*users));
    EXPECT_EQ(0, std::memcmp(users->block, bytes.data() + 100 * 176, 176));
    EXPECT_EQ(0, std::memcmp(users->block + 176, bytes.data() + 176, 99 * 176));
    const std::string more = NumberedBytes(10);
    const std::string self = "/proc/self/fd/" + std::to_string(users->file.fd);
    const int host = open(self.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_LE(0, host);
    ASSERT_EQ(static_cast<ssize_t>(more.size()),
              write(host, more.data(), more.size()));
    close(host);
    EXPECT_EQ(Want(2), Describe(NextUserRecord(*users)));
    EXPECT_EQ(AfterBlocks(2, bytes.size()), ReadSoFar(*users));
    CloseUserFile(*users);
  }
}

// The slots a first short read does not reach (the file shrank after it
// was counted, half a record at its end) decode as zeros, whatever the
// block held before.
TEST(UserFileBlock, ShortFirstReadDecodesAsZeros) {
  const std::string bytes = NumberedBytes(1) + std::string(100, '\x5a');
  auto users = std::make_unique<UserFile>();
  std::memset(users->block, 0xAA, kBlockBytes);
  StartUserFile(MemoryDosFile(bytes), 3, *users);
  const std::string zeros = Describe(UserRecord());
  EXPECT_EQ(Want(1), Describe(NextUserRecord(*users)));
  std::string half = std::string(100, '\x5a') + std::string(76, '\0');
  EXPECT_EQ(Describe(DecodeUserRecord(
                reinterpret_cast<const unsigned char*>(half.data()))),
            Describe(NextUserRecord(*users)));
  EXPECT_EQ(zeros, Describe(NextUserRecord(*users)));
  CloseUserFile(*users);
}

// The host may write the file during the scan: each block holds the records
// as they stood when it was read, and the count is the one taken at opening.
TEST_F(UserFileTest, HostWritingDuringTheScan) {
  Write("USER.CTL", NumberedBytes(150));
  std::fstream host(dir_ + "/USER.CTL",
                    std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(host.is_open());
  auto users = std::make_unique<UserFile>();
  Open("", "C:", "", *users);
  ASSERT_EQ(150u, users->recordCount);
  EXPECT_EQ(Want(1), Describe(NextUserRecord(*users)));
  const std::string record500 = UserRecordBytes(Numbered(500));
  for (int k : {2, 120}) {
    host.seekp((k - 1) * 176);
    host.write(record500.data(), 176);
  }
  host.seekp(0, std::ios::end);
  const std::string more = NumberedBytes(60);
  host.write(more.data(), static_cast<std::streamsize>(more.size()));
  host.flush();
  for (int k = 2; k <= 150; ++k) {
    EXPECT_EQ(Want(k == 120 ? 500 : k), Describe(NextUserRecord(*users)))
        << "record " << k;
  }
  EXPECT_EQ(150u, users->recordCount);
  EXPECT_EQ(AfterBlocks(2, 210 * 176), ReadSoFar(*users));
  CloseUserFile(*users);
}

}  // namespace
