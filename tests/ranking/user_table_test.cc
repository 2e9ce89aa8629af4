// The scan of the user file: record 1 set aside, the totals, the filter, the
// entry names, the door caller's figures and the status display.
#include "ranking/user_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hostgen.h"
#include "platform/pc/screen.h"
#include "platform/posix/settings.h"
#include "support/memory_file.h"
#include "support/test_settings.h"

namespace {

// The expected heap figures below start from this number, while Run passes kDefaultHeap to
// CreateUserTable, so the two have to stay equal.
constexpr std::int32_t kHeap = 655360;  // the default heap
const std::string kPlaceholder(16, '\xC4');

// Every figure is large so that a scan counting record 1 is off by 60000 in the totals, and not by
// an amount that could pass for another user's.
HostUser Sysop() {
  HostUser sysop;
  sysop.name = "SYSOP";
  sysop.calls = 60000;
  sysop.uploadKb = 60000;
  sysop.filesUploaded = 60000;
  sysop.downloadKb = 60000;
  sysop.filesDownloaded = 60000;
  return sysop;
}

// The flags, access level and file counts keep HostUser's defaults. With those a record passes the
// filter, so a test sets only the field it is about.
HostUser User(const std::string& name, std::uint16_t calls = 0,
              std::uint16_t uploadKb = 0, std::uint16_t downloadKb = 0) {
  HostUser user;
  user.name = name;
  user.calls = calls;
  user.uploadKb = uploadKb;
  user.downloadKb = downloadKb;
  return user;
}

std::string NameOf(const UserEntry& entry) {
  return std::string(entry.name.view());
}

// A test fills options, config and caller before Run and reads table, totals and caller after it.
// The fixture is new for each TEST_F, but a loop inside one test shares these members, so whatever
// must not carry over is reset by hand.
struct Scan : testing::Test {
  RunOptions options;
  HostConfig config;
  CallerInfo caller;
  Totals totals;
  std::unique_ptr<UserTable> table = std::make_unique<UserTable>();
  std::unique_ptr<UserFile> file = std::make_unique<UserFile>();
  std::string bytes;

  // Takes the host's file through the whole sequence: open, make the table, scan, close. The
  // record count handed over is the byte length divided by the record size, so an empty list gives
  // a file of 0 records.
  void Run(const std::vector<HostUser>& users) {
    bytes = UserFileBytes(users);
    StartUserFile(MemoryDosFile(bytes),
                  static_cast<std::uint32_t>(bytes.size() / kUserRecordSize),
                  *file);
    CreateUserTable(kDefaultHeap, *table);
    ScanUsers(*file, options, config, caller, *table, totals);
    CloseUserFile(*file);
  }

  // Entry numbers count from 1, so entry n sits at index n - 1. Starting at 2 leaves out the
  // placeholder, and a table without listed users gives an empty list.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (std::uint16_t n = 2; n <= table->entryCount; ++n) {
      names.push_back(NameOf(table->entries[n - 1]));
    }
    return names;
  }
};

// A record the filter passes over still counts in the totals but gets no entry. Two users at 65535
// bring the calls to 7 + 131070 = 131077, which 16 bits would wrap to 5, so the sums need a wider
// type than the entries.
TEST_F(Scan, RecordOneAsideTotalsOverEveryLaterRecord) {
  HostUser passed = User("PASSED OVER", 7, 100, 200);
  passed.midFlag = 1;
  passed.filesUploaded = 3;
  passed.filesDownloaded = 4;
  HostUser listed = User("LISTED", 65535, 65535, 65535);
  listed.filesUploaded = 65535;
  listed.filesDownloaded = 65535;
  std::vector<HostUser> users = {Sysop(), passed, listed, listed};
  Run(users);

  EXPECT_EQ(3u, totals.users);
  EXPECT_EQ(7u + 2 * 65535u, totals.calls);
  EXPECT_EQ(100u + 2 * 65535u, totals.uploadKb);
  EXPECT_EQ(3u + 2 * 65535u, totals.filesUploaded);
  EXPECT_EQ(200u + 2 * 65535u, totals.downloadKb);
  EXPECT_EQ(4u + 2 * 65535u, totals.filesDownloaded);
  // The placeholder and two entries: records with the same name are not merged.
  ASSERT_EQ(3, table->entryCount);
  EXPECT_EQ(kPlaceholder, NameOf(table->entries[0]));
  for (int n : {2, 3}) {
    const UserEntry& entry = table->entries[n - 1];
    EXPECT_EQ("LISTED..........", NameOf(entry));
    EXPECT_EQ(65535, entry.calls);
    EXPECT_EQ(65535, entry.uploadKb);
    EXPECT_EQ(65535, entry.downloadKb);
  }
}

// The labels are drawn even when there is nothing to scan. Each count runs in its own process
// because the screen is read back and must not show what an earlier scan left there.
TEST_F(Scan, NoTurnForAnEmptyFileOrOneRecord) {
  for (std::size_t count : {0, 1}) {
    InFreshProcess([&] {
      SCOPED_TRACE(count);
      Run(std::vector<HostUser>(count, Sysop()));
      EXPECT_EQ(1, table->entryCount);
      EXPECT_EQ(kPlaceholder, NameOf(table->entries[0]));
      EXPECT_EQ(0u, totals.users + totals.calls + totals.uploadKb +
                        totals.filesUploaded + totals.downloadKb +
                        totals.filesDownloaded);
      // The labels alone.
      EXPECT_EQ(0x0752, ReadScreenWord(kColorSegment, (2 * 80 + 0) * 2));   // R
      EXPECT_EQ(0x074D, ReadScreenWord(kColorSegment, (2 * 80 + 14) * 2));  // M
      EXPECT_EQ(0x0750, ReadScreenWord(kColorSegment, (3 * 80 + 0) * 2));   // P
      // These three cells are where the record number, the passed count and the first "passing..."
      // line would begin. They stay blank because no record after the first was read.
      EXPECT_EQ(0x0720, ReadScreenWord(kColorSegment, (2 * 80 + 8) * 2));
      EXPECT_EQ(0x0720, ReadScreenWord(kColorSegment, (3 * 80 + 8) * 2));
      EXPECT_EQ(0x0720, ReadScreenWord(kColorSegment, (5 * 80 + 0) * 2));
    });
  }
}

// A nonzero head or mid flag, a rank of 0, or a level found in the excluded list each keeps a user
// out. Levels are compared with their case, so 'w' passes "0WX", and a blank in the list is a
// level like any other.
TEST_F(Scan, Filter) {
  const struct {
    const char* label;
    std::uint8_t head, mid, rank;
    char level;
    const char* excluded;
    bool listed;
  } cases[] = {
      {"plain user", 0, 0, 1, 'A', "", true},
      {"head flag", 1, 0, 1, 'A', "", false},
      {"head flag 255", 255, 0, 1, 'A', "", false},
      {"mid flag", 0, 1, 1, 'A', "", false},
      {"rank 0", 0, 0, 0, 'A', "", false},
      {"rank 200", 0, 0, 200, 'A', "", true},
      {"level listed first", 0, 0, 1, '0', "0WX", false},
      {"level listed last", 0, 0, 1, 'X', "0WX", false},
      {"level in other case", 0, 0, 1, 'w', "0WX", true},
      {"level not listed", 0, 0, 1, 'A', "0WX", true},
      {"lower-case list", 0, 0, 1, 'w', "0wx", false},
      {"blank level", 0, 0, 1, ' ', "0 X", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    *file = UserFile();
    // The count of 2 expected below is for one scan, so each case starts from zeros.
    totals = Totals();
    HostUser user = User("SUBJECT", 1, 2, 3);
    user.headFlag = c.head;
    user.midFlag = c.mid;
    user.rankFlag = c.rank;
    user.accessLevel = c.level;
    options.excludedLevels = c.excluded;
    Run({Sysop(), user, User("ALWAYS")});
    // Both records after the first are counted whether or not SUBJECT is listed. ALWAYS in the
    // names shows that the scan goes on after a user it passes over.
    EXPECT_EQ(2u, totals.users);
    std::vector<std::string> want;
    if (c.listed) want.push_back("SUBJECT.........");
    want.push_back("ALWAYS..........");
    EXPECT_EQ(want, Names());
  }
}

// An entry name is the text before the first NUL, cut to 16 characters or filled up to 16. A field
// without a NUL counts as empty, so 31 times 'Z' gives fill alone. The literals carry their length
// because a std::string made from a plain literal would end at the first NUL.
TEST_F(Scan, EntryNames) {
  const struct {
    const char* label;
    std::string field;  // the 31-byte name field, NUL-padded
    const char* periods;
    const char* blanks;
  } cases[] = {
      {"short", std::string("JOHN\0", 5), "JOHN............",
       "JOHN            "},
      {"bytes after the NUL", std::string("AB\0CDEFG", 8), "AB..............",
       "AB              "},
      {"exactly 16", std::string("ABCDEFGHIJKLMNOP\0", 17), "ABCDEFGHIJKLMNOP",
       "ABCDEFGHIJKLMNOP"},
      {"20 before the NUL", std::string("ABCDEFGHIJKLMNOPQRST\0", 21),
       "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
      {"NUL first", std::string("\0JOHN", 5), "................",
       "                "},
      {"no NUL at all", std::string(31, 'Z'), "................",
       "                "},
      {"blanks and high bytes kept", std::string(" A\xE9 \x1b\0", 6),
       " A\xE9 \x1b...........", " A\xE9 \x1b           "},
  };
  for (bool periods : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (periods ? ", periods" : ", blanks"));
      SetUp();
      *file = UserFile();
      HostUser user;
      user.rawNameField = c.field;
      options.padWithPeriods = periods;
      Run({Sysop(), user});
      EXPECT_EQ(std::vector<std::string>{periods ? c.periods : c.blanks},
                Names());
    }
  }
}

// The caller's 16 characters are compared with the first 16 of the record's name, case included.
// WILLIAMSON and WILLIS both match after the cut; the lower-case name and the one ending in WIL, a
// letter short, do not.
TEST_F(Scan, DoorCallerFiguresFromEveryMatchingRecordTheLastKept) {
  options.mode = RunMode::kDoor;
  caller.name = "CHRISTOPHER WILL";
  HostUser first = User("CHRISTOPHER WILLIAMSON", 1, 2, 3);
  first.midFlag = 1;  // passed over, matched all the same
  HostUser sysop = Sysop();
  sysop.name = "CHRISTOPHER WILL";  // record 1 is never compared
  Run({sysop, first, User("christopher will", 9, 9, 9)});
  EXPECT_EQ(1, caller.calls);
  EXPECT_EQ(2, caller.uploadKb);
  EXPECT_EQ(3, caller.downloadKb);

  SetUp();
  *file = UserFile();
  // Two records match now, and the later one's 40, 50 and 60 replace the 1, 2 and 3 of the
  // earlier.
  Run({sysop, first, User("CHRISTOPHER WILLIS", 40, 50, 60),
       User("CHRISTOPHER WIL", 7, 7, 7)});
  EXPECT_EQ(40, caller.calls);
  EXPECT_EQ(50, caller.uploadKb);
  EXPECT_EQ(60, caller.downloadKb);
  EXPECT_EQ("CHRISTOPHER WILL", std::string(caller.name.view()));
}

// In door mode NOBODY must not match "NOBODY.", although both look the same once filled with
// periods, so the comparison cannot be made on filled names. In bulletin mode JOHN DOE does match
// a record, yet the figures stay.
TEST_F(Scan, DoorCallerWithoutMatchAndBulletinModeKeepTheirFigures) {
  for (RunMode mode : {RunMode::kDoor, RunMode::kBulletin}) {
    SetUp();
    *file = UserFile();
    options.mode = mode;
    caller.name = mode == RunMode::kDoor ? "NOBODY" : "JOHN DOE";
    caller.calls = 11;
    caller.uploadKb = 12;
    caller.downloadKb = 13;
    Run({Sysop(), User("JOHN DOE", 1, 2, 3), User("NOBODY.", 4, 5, 6)});
    EXPECT_EQ(11, caller.calls);
    EXPECT_EQ(12, caller.uploadKb);
    EXPECT_EQ(13, caller.downloadKb);
  }
}

// The screen as the status display should leave it, built cell by cell.
struct ExpectedScreen {
  std::vector<std::uint16_t> cells =
      std::vector<std::uint16_t>(kScreenColumns * kScreenRows, 0x0720);

  // The text must fit in the cells left from its start, as nothing is checked or clipped here. The
  // cast to unsigned char keeps a byte such as 0xC4 from being sign-extended over the attribute. A
  // NUL is stored as a character too, so with attribute 15 it becomes 0x0F00, not a blank.
  void Put(int column, int row, std::uint8_t attribute,
           const std::string& text) {
    std::size_t cell = static_cast<std::size_t>(row * 80 + column);
    for (char ch : text) {
      cells[cell++] = static_cast<std::uint16_t>(
          attribute << 8 | static_cast<unsigned char>(ch));
    }
  }
};

// Empty when the screens agree. No more lines are added once the text has reached 400 characters,
// so a wholly wrong screen still gives a readable failure.
std::string ScreenDifferences(const ExpectedScreen& want) {
  std::string diff;
  for (std::size_t cell = 0; cell < want.cells.size(); ++cell) {
    std::uint16_t got =
        ReadScreenWord(kColorSegment, static_cast<std::uint16_t>(cell * 2));
    if (got != want.cells[cell] && diff.size() < 400) {
      diff += "row " + std::to_string(cell / 80) + " col " +
              std::to_string(cell % 80) + ": want " +
              std::to_string(want.cells[cell]) + " got " + std::to_string(got) +
              "\n";
    }
  }
  return diff;
}

// The status display is read back from a screen that starts blank, in a
// process of its own.
TEST_F(Scan, StatusDisplay) {
  InFreshProcess([&] {
    // 250 records, 249 turns; every seventh user from turn 3 on is passed
    // over: 36 of them, so the list wraps past row 20 twice.
    std::vector<HostUser> users = {Sysop()};
    for (int turn = 1; turn <= 249; ++turn) {
      HostUser user = User("USER " + std::to_string(turn), 1, 1, 1);
      if (turn % 7 == 3) {
        // The bytes behind the NUL belong to the expected display: a passed-over user's whole
        // 31-byte field is shown, not just the name.
        user.rawNameField =
            "GONE " + std::to_string(turn) + std::string("\0after the NUL", 14);
        user.rankFlag = 0;
      }
      users.push_back(user);
    }
    Run(users);

    ExpectedScreen want;
    want.Put(0, 2, 7, "Record:");
    want.Put(14, 2, 7, "Memory:");
    want.Put(0, 3, 7, "Passed:");
    int added = 0;
    int passed = 0;
    int passLine = 15;
    for (int turn = 1; turn <= 249; ++turn) {
      if (turn % 100 == 0) {
        want.Put(8, 2, 15, std::to_string(turn));
        // The figure is taken before the turn's own user is added. By turn 100, 14 of the 99
        // earlier users were passed over and 85 added: 655360 - 16384 - 23 * 86 = 636998. Turn 200
        // then overwrites it.
        want.Put(22, 2, 15, std::to_string(kHeap - 16384 - 23 * (1 + added)));
      }
      if (turn % 7 == 3) {
        ++passed;
        passLine = passLine == 15 ? 0 : passLine + 1;
        want.Put(8, 3, 15, std::to_string(passed));
        // Index 0 holds the sysop, so turn n is users[n]. The field has a value for exactly the
        // turns this branch takes.
        std::string field = *users[static_cast<std::size_t>(turn)].rawNameField;
        field.resize(31, '\0');
        want.Put(0, passLine + 5, 15, "passing...  " + field);
      } else {
        ++added;
      }
    }
    ASSERT_EQ(36, passed);
    EXPECT_EQ("", ScreenDifferences(want));
    EXPECT_EQ(1 + added, table->entryCount);
    EXPECT_EQ(kHeap - 16384 - 23 * (1 + added), FreeHeapBytes(*table));
  });
}

// Sixteen lines fill rows 5 to 20, so P17 lands on P1's row and P1 is no longer visible; the loop
// below starts at 2 for that reason. No record or memory figure is expected, as those first appear
// at turn 100.
TEST_F(Scan, SeventeenthPassedOverReusesRowFive) {
  InFreshProcess([&] {
    std::vector<HostUser> users = {Sysop()};
    for (int i = 1; i <= 17; ++i) {
      HostUser user = User("P" + std::to_string(i));
      user.headFlag = 1;
      users.push_back(user);
    }
    Run(users);
    ExpectedScreen want;
    want.Put(0, 2, 7, "Record:");
    want.Put(14, 2, 7, "Memory:");
    want.Put(0, 3, 7, "Passed:");
    want.Put(8, 3, 15, "17");
    for (int i = 2; i <= 17; ++i) {
      std::string field = "P" + std::to_string(i);
      field.resize(31, '\0');
      want.Put(0, i == 17 ? 5 : i + 4, 15, "passing...  " + field);
    }
    EXPECT_EQ("", ScreenDifferences(want));
    EXPECT_EQ(1, table->entryCount);
    EXPECT_EQ(17u, totals.users);
  });
}

}  // namespace
