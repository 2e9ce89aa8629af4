// The fixture builder and the process harness that the end-to-end tests
// stand on.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hostgen.h"
#include "support/korva_process.h"
#include "support/signal_at_output.h"

namespace {

using namespace std::string_literals;

// Gives every field its own value, so that a wrong offset or a swapped byte order shows, then
// checks the bytes between the fields.
TEST(UserRecordBytes, FieldsAtTheirOffsetsFillerElsewhere) {
  HostUser user;
  user.name = "JOHN DOE";
  user.headFlag = 0x11;
  user.midFlag = 0x22;
  user.rankFlag = 0x33;
  user.accessLevel = 'X';
  user.calls = 0x1234;
  user.uploadKb = 0x2345;
  user.filesUploaded = 0x3456;
  user.downloadKb = 0x4567;
  user.filesDownloaded = 0x5678;
  const std::string record = UserRecordBytes(user);
  ASSERT_EQ(userctl::kRecordSize, record.size());

  // Words are stored low byte first: calls 0x1234 puts 0x34 at 66 and 0x12 at 67.
  static const struct {
    std::size_t offset;
    unsigned char want;
  } kFields[] = {
      {0, 0x11},   {66, 0x34},  {67, 0x12},  {68, 0x22},  {113, 0x33},
      {134, 'X'},  {142, 0x45}, {143, 0x23}, {144, 0x56}, {145, 0x34},
      {146, 0x67}, {147, 0x45}, {148, 0x78}, {149, 0x56},
  };
  std::set<std::size_t> fieldBytes;
  for (const auto& f : kFields) {
    EXPECT_EQ(f.want, static_cast<unsigned char>(record[f.offset]))
        << "offset " << f.offset;
    fieldBytes.insert(f.offset);
  }
  // The 8 characters and 23 NULs fill the 31 bytes of the name field, offsets 1 to 31.
  EXPECT_EQ("JOHN DOE" + std::string(23, '\0'), record.substr(1, 31));
  for (std::size_t i = 1; i <= 31; ++i) fieldBytes.insert(i);
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (fieldBytes.count(i)) continue;
    EXPECT_EQ(UserCtlFiller(i), static_cast<unsigned char>(record[i]))
        << "offset " << i;
    // A zero in the filler could pass for a clear flag or the end of a name when a reader uses a
    // wrong offset.
    EXPECT_NE(0, record[i]) << "offset " << i;
  }
}

TEST(UserRecordBytes, NameField) {
  const std::string name31(31, 'N');
  // The s suffix keeps what follows an embedded NUL: the raw value "AB\0\xFF"s is 4 bytes long,
  // and 27 NULs pad it to 31. A name of 31 bytes leaves no room for a NUL at all.
  static const struct {
    const char* label;
    std::string name;
    std::optional<std::string> raw;
    std::string want;
  } kCases[] = {
      {"short", "SUE", {}, "SUE" + std::string(28, '\0')},
      {"empty", "", {}, std::string(31, '\0')},
      {"31 bytes, no NUL", name31, {}, name31},
      {"longer is cut", name31 + "XYZ", {}, name31},
      {"raw beats name", "SUE", "AB\0\xFF"s,
       "AB\0\xFF"s + std::string(27, '\0')},
      {"raw is cut", "", name31 + "Z", name31},
  };
  for (const auto& c : kCases) {
    HostUser user;
    user.name = c.name;
    user.rawNameField = c.raw;
    EXPECT_EQ(c.want, UserRecordBytes(user).substr(1, 31)) << c.label;
  }
}

TEST(UserFileBytes, RecordsInOrder) {
  HostUser first, second;
  first.name = "SYSOP";
  second.name = "JOHN";
  second.calls = 7;
  const std::string bytes = UserFileBytes({first, second});
  ASSERT_EQ(2 * userctl::kRecordSize, bytes.size());
  // Records lie back to back with no header, so the second starts at byte 176.
  EXPECT_EQ(UserRecordBytes(first), bytes.substr(0, 176));
  EXPECT_EQ(UserRecordBytes(second), bytes.substr(176));
  EXPECT_EQ("", UserFileBytes({}));
}

// An empty line becomes a bare CR LF, and the blank before a line's end is kept.
TEST(ConfigText, CrLfAfterEveryLine) {
  EXPECT_EQ("CM 1\r\n\r\nDD C:\\BULL \r\n",
            ConfigText({"CM 1", "", "DD C:\\BULL "}));
  EXPECT_EQ("", ConfigText({}));
}

TEST(ParseHostDescription, EveryKindOfLine) {
  // Mixes CR LF and LF ends, a remark and an empty line, none of which may reach the parsed
  // values.
  const std::string text =
      "# sample\r\n"
      "\n"
      "cnf: CM 1\r\n"
      "cnf: DD C:\\BULL  \n"
      "cnf:\n"
      "caller: xxJOHN DOE 1200 NOANSI\n"
      "folder: BULL\n"
      "user: SYSOP\n"
      "user:  MARY  ANN  | level=X calls=12 up=300 upfiles=4 down=55 "
      "downfiles=65535 head=1 mid=2 rank=0\n"
      "user: A|B | raw=4A4F00FF\n";
  HostDescription host;
  std::string error;
  ASSERT_TRUE(ParseHostDescription(text, host, error)) << error;
  // The one blank after the colon goes but trailing blanks stay, and a bare "cnf:" still gives an
  // empty line.
  EXPECT_EQ((std::vector<std::string>{"CM 1", "DD C:\\BULL  ", ""}),
            host.configLines);
  EXPECT_EQ("xxJOHN DOE 1200 NOANSI", host.callerLine.value_or("(none)"));
  EXPECT_EQ(std::vector<std::string>{"BULL"}, host.folders);
  ASSERT_EQ(3u, host.users.size());

  // A user line without fields takes the defaults: a nonzero rank, which the report needs to list
  // the user, and level A.
  EXPECT_EQ("SYSOP", host.users[0].name);
  EXPECT_EQ(1, host.users[0].rankFlag);
  EXPECT_EQ('A', host.users[0].accessLevel);

  const HostUser& mary = host.users[1];
  // Blanks around the name are trimmed, while the two inside it stay.
  EXPECT_EQ("MARY  ANN", mary.name);
  EXPECT_EQ('X', mary.accessLevel);
  EXPECT_EQ(12, mary.calls);
  EXPECT_EQ(300, mary.uploadKb);
  EXPECT_EQ(4, mary.filesUploaded);
  EXPECT_EQ(55, mary.downloadKb);
  EXPECT_EQ(65535, mary.filesDownloaded);
  EXPECT_EQ(1, mary.headFlag);
  EXPECT_EQ(2, mary.midFlag);
  EXPECT_EQ(0, mary.rankFlag);

  // The fields start after the last bar, so a name may hold one.
  EXPECT_EQ("A|B", host.users[2].name);
  // The hex pairs 4A 4F 00 FF become J, O, a NUL and the byte 0xFF.
  EXPECT_EQ("JO\0\xFF"s, host.users[2].rawNameField.value_or("(none)"));
}

TEST(ParseHostDescription, BadLineNamesItsNumber) {
  static const struct {
    const char* text;
    const char* want;
  } kCases[] = {
      {"cnf: CM 1\nCM 1\n", "line 2: "},
      {"user: X | calls=65536", "line 1: "},
      {"user: X | calls=-1", "line 1: "},
      {"user: X | calls=1x", "line 1: "},
      {"user: X | head=256", "line 1: "},
      {"user: X | level=AB", "line 1: "},
      {"user: X | colour=1", "line 1: unknown key"},
      {"user: X | calls", "line 1: expected key=value"},
      {"user: X | raw=4A4", "line 1: raw"},
      {"user: X | raw="
       "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF",
       "line 1: raw"},
      {"caller: a\n\ncaller: b\n", "line 3: "},
      {"folder: ../x", "line 1: folder"},
      {" cnf: CM 1", "line 1: "},
  };
  for (const auto& c : kCases) {
    HostDescription host;
    std::string error;
    EXPECT_FALSE(ParseHostDescription(c.text, host, error)) << c.text;
    // Position 0 means that the message begins with the wanted text; text found later, or not at
    // all, fails.
    EXPECT_EQ(0u, error.find(c.want)) << c.text << " gave: " << error;
  }
}

TEST(WriteHostDirectory, WritesTheHostFiles) {
  const std::string top = MakeTempDir();
  HostDescription host;
  host.configLines = {"CM 0", "DD C:\\BULL"};
  host.users.resize(3);
  host.folders = {"BULL"};
  std::string error;
  // Neither "a" nor "b" exists yet, so the writer has to make the parent folders as well.
  const std::string dir = top + "/a/b";
  ASSERT_TRUE(WriteHostDirectory(host, dir, error)) << error;
  // With no caller line set, GTUSER.BBS must be absent from the listing.
  EXPECT_EQ((std::vector<std::string>{"BULL", "GT.CNF", "USER.CTL"}),
            ListDir(dir));
  EXPECT_EQ("CM 0\r\nDD C:\\BULL\r\n", ReadFileBytes(dir + "/GT.CNF"));
  EXPECT_EQ(UserFileBytes(host.users), ReadFileBytes(dir + "/USER.CTL"));

  host.callerLine = "xxJOHN DOE 2400";
  // Writes into the folder that the first call filled, so existing files and folders must not be
  // an error.
  ASSERT_TRUE(WriteHostDirectory(host, dir, error)) << error;
  EXPECT_EQ("xxJOHN DOE 2400\r\n", ReadFileBytes(dir + "/GTUSER.BBS"));

  // A file where the folder should be.
  EXPECT_FALSE(WriteHostDirectory(host, dir + "/GT.CNF", error));
  EXPECT_NE(std::string::npos, error.find("GT.CNF")) << error;
  RemoveTree(top);
  EXPECT_FALSE(FileExists(top));
}

// Rebuilds the sample files from bbs.host in memory and compares them byte for byte, so a change
// to the description or the builder fails here until the samples are made again.
TEST(SampleHost, CommittedFilesMatchTheirDescription) {
  const std::string examples = KORVA_SOURCE_DIR "/examples";
  HostDescription host;
  std::string error;
  ASSERT_TRUE(
      ParseHostDescription(ReadFileBytes(examples + "/bbs.host"), host, error))
      << error;
  // Must stop the test when it fails, since the line is dereferenced below.
  ASSERT_TRUE(host.callerLine.has_value());
  const char* stale = "stale: run tools/make_sample.sh";
  EXPECT_EQ(ConfigText(host.configLines),
            ReadFileBytes(examples + "/bbs/GT.CNF"))
      << stale;
  EXPECT_EQ(ConfigText({*host.callerLine}),
            ReadFileBytes(examples + "/bbs/GTUSER.BBS"))
      << stale;
  EXPECT_EQ(UserFileBytes(host.users),
            ReadFileBytes(examples + "/bbs/USER.CTL"))
      << stale;
}

// Checks the properties that make these users a hard case for the report: a full table, with no
// user passed over for a flag, many equal figures, and both ends of the 16-bit range.
TEST(WorstCaseUsers, AllListedVariedAndRepeatable) {
  const std::vector<HostUser> users = WorstCaseUsers(4096);
  ASSERT_EQ(4096u, users.size());
  // A second, separate build must give the same bytes, so a failing run can be repeated.
  EXPECT_EQ(UserFileBytes(users), UserFileBytes(WorstCaseUsers(4096)));
  std::set<std::string> names;
  std::set<std::uint16_t> calls;
  int zeros = 0, maxima = 0;
  for (const HostUser& user : users) {
    // A nonzero head or mid flag, or a rank of 0, would take the user off the list and make the
    // table smaller.
    EXPECT_EQ(0, user.headFlag) << user.name;
    EXPECT_EQ(0, user.midFlag) << user.name;
    EXPECT_NE(0, user.rankFlag) << user.name;
    EXPECT_LE(user.name.size(), userctl::kNameSize);
    names.insert(user.name);
    calls.insert(user.calls);
    for (std::uint16_t figure : {user.calls, user.uploadKb, user.downloadKb}) {
      // Each comparison adds 1 when true, so these count the figures at the lowest and highest
      // value over three columns.
      zeros += figure == 0;
      maxima += figure == 65535;
    }
  }
  EXPECT_EQ(users.size(), names.size()) << "names repeat";
  // Fewer than 2048 different call counts among 4096 users means that a count is shared by more
  // than two users on average.
  EXPECT_LT(calls.size(), users.size() / 2) << "too few ties";
  EXPECT_GT(zeros, 0);
  EXPECT_GT(maxima, 0);
}

TEST(ScreenHelpers, PutRowAttrAndDiff) {
  std::string screen = BlankScreen();
  ASSERT_EQ(4000u, screen.size());
  PutScreenText(screen, 78, 0, 0x0F, "ABC");  // runs on into row 1
  PutScreenText(screen, 79, 24, 0x0F, "YZ");  // Z falls off the end
  EXPECT_EQ(std::string(78, ' ') + "AB", ScreenRowText(screen, 0));
  EXPECT_EQ("C" + std::string(79, ' '), ScreenRowText(screen, 1));
  // Y took the last cell of the screen, and the dropped Z must not have made the string longer, as
  // the size check below confirms.
  EXPECT_EQ('Y', ScreenRowText(screen, 24)[79]);
  EXPECT_EQ(0x0F, ScreenAttr(screen, 0, 1));
  // The cell right after C keeps the attribute of the blank screen, so the text changed no more
  // cells than it has characters.
  EXPECT_EQ(0x07, ScreenAttr(screen, 1, 1));
  EXPECT_EQ(4000u, screen.size());

  // The extra byte lies past the 4000 bytes of cells and so must not count as a difference.
  EXPECT_EQ("", ScreenDiff(screen, screen + "\x1A"));
  std::string other = screen;
  // The attribute equals the one already there, so the difference lies in the character alone.
  PutScreenText(other, 5, 3, 0x07, "Q");
  const std::string diff = ScreenDiff(screen, other);
  EXPECT_NE(std::string::npos,
            diff.find("row 3 col 5: want ' ' 07, got 'Q' 07"))
      << diff;
}

// The harness runs a shell here, so these pin the harness, not the program.
KorvaCall Shell(const std::string& script) {
  KorvaCall call;
  call.program = "/bin/sh";
  call.args = {"-c", script};
  return call;
}

TEST(KorvaProcess, BigStreamsBothWaysDoNotBlock) {
  // Both streams are far larger than a pipe holds by default on Linux, so a harness that wrote all
  // the input before reading, or read one stream to its end first, would hang.
  KorvaCall call = Shell("cat; yes err | head -n 200000 >&2; exit 3");
  call.stdinBytes = std::string(1 << 20, 'x');
  const KorvaRun run = RunKorvaProcess(call);
  EXPECT_EQ(3, run.status);
  EXPECT_FALSE(run.signaled);
  EXPECT_EQ(*call.stdinBytes, run.out);
  // Each line is "err" and a line feed, 4 bytes, which makes 800000 in all.
  EXPECT_EQ(200000u * 4, run.err.size());
}

TEST(KorvaProcess, EnvironmentAndScreenCapture) {
  // The script reports on three ways at once: its environment on stdout, a capture in the file it
  // was told of, and that file's path on stderr.
  KorvaCall call = Shell(
      "env | sort; printf 'cells' > \"$KORVA_SCREEN\"; echo \"$KORVA_SCREEN\" "
      ">&2");
  call.env = {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", "/x"}};
  KorvaRun run = RunKorvaProcess(call);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("cells", run.screen);
  // Cuts off the line feed that echo added, or the path would name no file and the next check
  // would pass for the wrong reason.
  const std::string screenPath = run.err.substr(0, run.err.size() - 1);
  EXPECT_FALSE(FileExists(screenPath)) << "capture left behind";
  // sh adds PWD and the like of its own; the rest must be ours alone.
  for (const char* want : {"GTPATH=C:\n", "KORVA_DRIVE_C=/x\n",
                           "KORVA_CONSOLE=none\n", "KORVA_SCREEN=/", "PATH="})
    EXPECT_NE(std::string::npos, run.out.find(want)) << want;
  // The call leaves clearEnv at true, so the test's own HOME must not come through.
  EXPECT_EQ(std::string::npos, run.out.find("HOME=")) << run.out;

  call = Shell("echo \"$KORVA_CONSOLE\"");
  // Values set by the call win over the harness's own. An empty KORVA_SCREEN names no file, so no
  // capture comes back.
  call.env = {{"KORVA_CONSOLE", "/dev/tty9"}, {"KORVA_SCREEN", ""}};
  run = RunKorvaProcess(call);
  EXPECT_EQ("/dev/tty9\n", run.out);
  EXPECT_EQ("", run.screen);
}

TEST(KorvaProcess, StdoutRedirectionsAndWorkDir) {
  const std::string dir = MakeTempDir();
  KorvaCall call = Shell("pwd; echo fine >&2");
  call.stdoutPath = dir + "/out";
  call.workDir = dir;
  KorvaRun run = RunKorvaProcess(call);
  EXPECT_EQ(dir + "\n", ReadFileBytes(dir + "/out"));
  // What went to the file must not show up in the captured stream as well, while stderr is still
  // captured.
  EXPECT_EQ("", run.out);
  EXPECT_EQ("fine\n", run.err);

  // The entry under /proc exists while the shell's descriptor 1 is open. The answer goes to
  // stderr, as stdout is the stream being closed.
  call = Shell("[ -e /proc/$$/fd/1 ] && echo open >&2 || echo shut >&2");
  call.closeStdout = true;
  run = RunKorvaProcess(call);
  EXPECT_EQ("shut\n", run.err);
  RemoveTree(dir);
}

// The signal comes at the point of the output the test names: after the
// first line a shell that goes on sleeping ends by it; a program that ended
// first is not signalled at all.
TEST(KorvaProcess, SignalAtAPointOfTheOutput) {
  const std::string dir = MakeTempDir();
  // With exec, sleep takes the shell's place in the same process, so the signal ends the process
  // the harness waits for and no shell turns it into an exit status.
  KorvaCall call = Shell("echo ready; exec sleep 600");
  SignalAtOutput at;
  // "ready" and its line feed are 6 bytes, so the signal is asked for after exactly the whole
  // line.
  at.after = 6;
  KorvaRun run = RunSignalledAtOutput(call, dir + "/out", at);
  EXPECT_TRUE(at.sent);
  EXPECT_EQ(6u, at.taken);
  EXPECT_TRUE(run.signaled);
  EXPECT_EQ(SIGINT, run.signal);
  EXPECT_EQ(-1, run.status);

  call = Shell("echo short");
  // "short" and its line feed are 6 bytes, so the reader meets end of file before 100 and never
  // asks for the signal.
  at.after = 100;
  // The FIFO is still there from the first run and is used again, and sent must be back at false
  // although the first run set it.
  run = RunSignalledAtOutput(call, dir + "/out", at);
  EXPECT_FALSE(at.sent);
  EXPECT_EQ(6u, at.total);
  EXPECT_EQ(0, run.status);
  RemoveTree(dir);
}

}  // namespace
