// Every common set-up mistake tells the sysop on standard error what failed,
// where and why, in one escaped line, while the screen, standard output and
// exit status stay as they were before these lines existed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hostgen.h"
#include "support/korva_process.h"
#include "support/other_user.h"
#include "support/three_users.h"

namespace {

// FNV-1a of the bytes; the screen capture's first 4000 bytes leave out the
// SAUCE record's date.
std::uint64_t Fingerprint(std::string_view bytes) {
  // A 64-bit FNV-1a hash starts from this basis, so empty input returns it unchanged. That is why
  // the row for a failing standard output, where nothing is read back, expects cbf29ce484222325.
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (char ch : bytes) {
    // The cast matters for bytes from 0x80 up: a signed char would be sign-extended and flip the
    // upper 56 bits as well. The product wraps modulo 2 to the 64th, which unsigned arithmetic
    // defines and the hash relies on.
    hash = (hash ^ static_cast<unsigned char>(ch)) * 0x100000001b3u;
  }
  return hash;
}

// Gives a fingerprint the spelling used in the table: lower case and padded with zeros to 16
// digits, so that a value with a leading zero still compares equal as text. The buffer needs 17
// bytes, the digits and the terminating zero.
std::string Hex(std::uint64_t value) {
  char text[20];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

// One row of the table: the host to write, how to run the program on it, and what must come back.
// Rows are filled by position, so a new field belongs at the end and with a default, or the
// existing rows shift their values.
struct Mistake {
  const char* label;
  // An empty list goes together with rawConfig in the rows that need exact bytes, such as bare
  // line feeds or a byte-order mark, which these CR LF ended lines cannot express.
  std::vector<std::string> config;  // GT.CNF lines, CR LF ended
  std::string rawConfig;            // else GT.CNF exactly these bytes
  // Kept unexpanded in the row, since Run replaces the placeholders just before the call. $OTHER
  // works here too, for the second temporary folder.
  std::vector<std::pair<std::string, std::string>> env;  // $DIR expanded
  std::string arg;
  int status;
  // Compared as a whole, so an extra line, a missing one or a different order fails the row. $USER
  // is also expanded, to the name the test runs under.
  std::string err;  // $DIR expanded
  // Fingerprints of standard output, of the screen and of the two
  // bulletins, taken from the program before it wrote any of these lines. A
  // deliberate change of what a run shows takes the new values from the
  // failure message.
  const char* out;
  // Taken over the first 4000 bytes of the capture, which are 80 columns by 25 rows with two bytes
  // for a cell.
  const char* screen;
  // Covers both files joined by a zero byte, as BulletinBytes returns them. With neither file
  // present the input is that single zero byte, which gives af63bd4c8601b7df, the value in the
  // rows where no bulletin is made.
  const char* bulletins;
  // With a path here the report goes to that file or device and not to the pipe, so the row's
  // standard output fingerprint is the one of empty text.
  std::string stdoutPath = "";  // else a pipe
  // Changes the host folder after it is written, before the run.
  void (*prepare)(const std::string& dir) = nullptr;
  // Runs as nobody, on a host folder nobody owns: only a test run as root
  // can make files another user owns.
  bool asNobody = false;
};

// The name expected as owner of files the test itself creates, hence the effective user. An
// account without a password entry, as in some containers, falls back to text such as "uid 1000".
std::string RunUser() {
  const passwd* entry = getpwuid(geteuid());
  return entry ? entry->pw_name : "uid " + std::to_string(geteuid());
}

// The host folder, and `sub` below it when given, become nobody's.
void GiveToNobody(const std::string& dir, const char* sub = nullptr) {
  // Changes the folder alone, not what lies in it: files written earlier keep their owner. The
  // rows about files that belong to root rely on this. Giving a folder away needs root, which the
  // asNobody rows have.
  chown(dir.c_str(), kNobody, kNoGroup);
  if (sub) chown((dir + "/" + sub).c_str(), kNobody, kNoGroup);
}

// What the two bulletins hold after a run; a missing one counts as empty.
std::string BulletinBytes(const std::string& dir) {
  // The separator is a char and not a string literal, since appending "\0" as a C string would add
  // nothing. It keeps the border between the files in the hash, so text that moves from one
  // bulletin to the other changes the fingerprint.
  return ReadFileBytes(dir + "/BULL/7.CBS") + '\0' +
         ReadFileBytes(dir + "/BULL/7");
}

// Gives a test two fresh folders: dir_ serves as the host's drive C:, other_ as a second place a
// drive setting can point to. A test that needs a host calls WriteHost first, then makes its own
// changes, then calls Run, which leaves the host as it finds it.
class Diagnostics : public testing::Test {
 protected:
  // Both folders start empty. The help tests depend on that, because they never write a host and
  // then expect dir_ to have no entries.
  void SetUp() override {
    dir_ = MakeTempDir();
    other_ = MakeTempDir();
  }
  void TearDown() override {
    RemoveTree(dir_);
    RemoveTree(other_);
  }

  // Fills in the values known only at run time, both in settings and in expected messages: with
  // dir_ as /tmp/a, "$DIR/BULL" becomes "/tmp/a/BULL". The search restarts at the front after a
  // replacement, so the inserted text must not contain the placeholder it stands in for.
  std::string Expand(std::string text) const {
    for (std::size_t at; (at = text.find("$DIR")) != std::string::npos;) {
      text.replace(at, 4, dir_);
    }
    for (std::size_t at; (at = text.find("$OTHER")) != std::string::npos;) {
      text.replace(at, 6, other_);
    }
    for (std::size_t at; (at = text.find("$USER")) != std::string::npos;) {
      text.replace(at, 5, RunUser());
    }
    return text;
  }

  // Builds the host for a row but does not call its prepare hook, which is up to the caller. It
  // returns void because the ASSERT macros of GoogleTest can be used only in functions that do.
  void WriteHost(const Mistake& m) {
    // Bulletins, captures and changed modes of the row before must not leak into this one. The
    // path stays the same, so TearDown and Expand go on working with dir_.
    RemoveTree(dir_);
    HostDescription host;
    std::string error;
    ASSERT_TRUE(
        ParseHostDescription("caller: xxJOHN DOE 1200\n"
                             "folder: BULL\n" +
                                 std::string(kThreeUsers),
                             host, error))
        << error;
    // Set after parsing, so the row's lines replace whatever configuration the parsed description
    // has brought along.
    host.configLines = m.config;
    ASSERT_TRUE(WriteHostDirectory(host, dir_, error)) << error;
    // Comes after the host is written, because these bytes are meant to replace the GT.CNF made
    // from configLines.
    if (!m.rawConfig.empty()) WriteBytes(dir_ + "/GT.CNF", m.rawConfig);
  }

  // Runs the program once on the host as it stands. Nothing is rewritten here, so a test can call
  // it twice with different settings and compare the results.
  KorvaRun Run(const Mistake& m) {
    KorvaCall call;
    // The row's argument stays one element even when it holds several words, as in "7 /LN:3.5"; it
    // is not split here.
    call.args = {m.arg};
    call.stdoutPath = m.stdoutPath;
    for (const auto& [name, value] : m.env) {
      call.env.push_back({name, Expand(value)});
    }
    // The usual path ends here, with the capture already in the result. Below it the program runs
    // under another user id and the capture has to be fetched by hand.
    if (!m.asNobody) return RunKorvaProcess(call);
    // Its capture is where the row's KORVA_SCREEN puts it, in the host.
    KorvaRun run = RunKorvaAs(call, kNobody, kNoGroup, {});
    // For this file to exist, nobody must be able to create it in the host folder. That is why the
    // hook of an asNobody row always gives dir_ itself away, whatever else it leaves to root.
    run.screen = ReadFileBytes(dir_ + "/screen.bin");
    return run;
  }

  std::string dir_;
  std::string other_;
};

// The plain working configuration: bulletins go to C:\BULL, the folder WriteHost creates. Rows
// that use it get their mistake from the environment, the argument or the hook.
const std::vector<std::string> kBull = {"CM 0", "DD C:\\BULL"};
const std::vector<std::pair<std::string, std::string>> kDriveC = {
    {"GTPATH", "C:"}, {"KORVA_DRIVE_C", "$DIR"}};
// Nobody cannot write the capture the test would make elsewhere.
const std::vector<std::pair<std::string, std::string>> kNobodyEnv = {
    {"GTPATH", "C:"},
    {"KORVA_DRIVE_C", "$DIR"},
    {"KORVA_SCREEN", "$DIR/screen.bin"}};

// Writes a fresh host for a row, lets its hook spoil it, runs the program and compares exit
// status, messages, standard output, screen and bulletins. A failed expectation names the row's
// label, and the loop goes on to the next row.
TEST_F(Diagnostics, SetUpMistakesTable) {
  // Must not exist on the machine that runs the test, since the expected text holds the system's
  // message for a missing path.
  const std::string nowhere = "/nonexistent/korva-drive";
  // Some values recur and help to check a new row. Standard output has one fingerprint for exit
  // status 1 (411e1f9d091f4119), one for 3 (91cbdca7b2c52601) and one for 5 (620862bdb692e2eb).
  // The screen is fe89926aac7e3bef in the rows that end with 0, 3 or 5.
  std::vector<Mistake> mistakes = {
      {"unmapped drive of GTPATH",
       kBull,
       "",
       {{"GTPATH", "Q:"}, {"KORVA_DRIVE_C", "$DIR"}},
       "7",
       1,
       "korva: error 3 encountered upon opening Q:\\GT.CNF (drive Q: has no "
       "KORVA_DRIVE_Q)\n",
       "411e1f9d091f4119",
       "5d2fa363bd8d0725",
       "af63bd4c8601b7df"},
      {"unmapped drive of LR",
       {"LR D:\\USERS", "DD C:\\BULL"},
       "",
       {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", "$DIR"}},
       "7",
       1,
       "korva: error [3] encountered upon opening D:\\USERS\\USER.CTL (drive "
       "D: has no KORVA_DRIVE_D)\n",
       "411e1f9d091f4119",
       "770d3df5fa7931fa",
       "af63bd4c8601b7df"},
      {"unmapped drive of DD",
       {"DD E:\\BULL"},
       "",
       {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", "$DIR"}},
       "7",
       3,
       "korva: runtime error 3 (path not found) creating E:\\BULL\\7.CBS: "
       "drive E: has no KORVA_DRIVE_E\n",
       "91cbdca7b2c52601",
       "fe89926aac7e3bef",
       "af63bd4c8601b7df"},
      {"KORVA_DRIVE_C empty",
       kBull,
       "",
       {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", ""}},
       "7",
       1,
       "korva: KORVA_DRIVE_C is empty, so drive C: is not mapped\n"
       "korva: error 3 encountered upon opening C:\\GT.CNF (KORVA_DRIVE_C is "
       "empty)\n",
       "411e1f9d091f4119",
       "88658ecfe38229bf",
       "af63bd4c8601b7df"},
      {"KORVA_DRIVE_C missing",
       kBull,
       "",
       {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", nowhere}},
       "7",
       1,
       "korva: KORVA_DRIVE_C is " + nowhere +
           ": No such file or directory, so drive C: is not mapped\n"
           "korva: error 3 encountered upon opening C:\\GT.CNF (KORVA_DRIVE_C "
           "is " +
           nowhere + ": No such file or directory)\n",
       "411e1f9d091f4119",
       "88658ecfe38229bf",
       "af63bd4c8601b7df"},
      {"KORVA_DRIVE_C a file",
       kBull,
       "",
       {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", "$DIR/GT.CNF"}},
       "7",
       1,
       "korva: KORVA_DRIVE_C is $DIR/GT.CNF: not a folder, so drive C: is not "
       "mapped\n"
       "korva: error 3 encountered upon opening C:\\GT.CNF (KORVA_DRIVE_C is "
       "$DIR/GT.CNF: not a folder)\n",
       "411e1f9d091f4119",
       "88658ecfe38229bf",
       "af63bd4c8601b7df"},
      {"KORVA_DRIVE_c beside KORVA_DRIVE_C",
       kBull,
       "",
       {{"GTPATH", "C:"},
        {"KORVA_DRIVE_C", "$DIR"},
        {"KORVA_DRIVE_c", "$OTHER"}},
       "7",
       0,
       "korva: KORVA_DRIVE_C and KORVA_DRIVE_c are both set; KORVA_DRIVE_C is "
       "used\n",
       "435b72215366c249",
       "fe89926aac7e3bef",
       "f129728bdc1c671b"},
      {"missing bulletin folder",
       {"DD C:\\NOPE"},
       "",
       {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", "$DIR"}},
       "7",
       3,
       "korva: runtime error 3 (path not found) creating C:\\NOPE\\7.CBS: "
       "folder $DIR/NOPE not found\n",
       "91cbdca7b2c52601",
       "fe89926aac7e3bef",
       "af63bd4c8601b7df"},
      {"read-only bulletin",
       kBull,
       "",
       {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", "$DIR"}},
       "7",
       5,
       "korva: runtime error 5 (access denied) creating C:\\BULL\\7.CBS "
       "($DIR/BULL/7.CBS): $DIR/BULL/7.CBS is read-only (owner $USER, mode "
       "0444)\n",
       "620862bdb692e2eb",
       "fe89926aac7e3bef",
       "637c697c50d9bbc3",
       "",
       [](const std::string& dir) {
         // The old text shows whether a refused run left the bulletin alone. The three rows that
         // plant these bytes and expect error 5 share the bulletin fingerprint 637c697c50d9bbc3.
         WriteBytes(dir + "/BULL/7.CBS", "old\r\n");
         // Mode 0444 has to be enough for the refusal even when the tests run as root, whom the
         // system would let write: this row is not limited to an ordinary user.
         chmod((dir + "/BULL/7.CBS").c_str(), 0444);
       }},
      {"failing standard output",
       kBull,
       "",
       {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", "$DIR"}},
       "7",
       101,
       "korva: runtime error 101 (disk write error) writing standard output: "
       "No space left on device\n",
       "cbf29ce484222325",
       "4915b93824ccc865",
       "af63bd4c8601b7df",
       "/dev/full"},
      {"LF-only GT.CNF",
       {},
       "CM 0\nDD C:\\BULL\n",
       {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", "$DIR"}},
       "7",
       1,
       "korva: C:\\GT.CNF has line feeds without a carriage return, but its "
       "lines end at CR; unix2dos converts the file\n"
       "korva: no DD line in C:\\GT.CNF\n",
       "411e1f9d091f4119",
       "3e53eb328a5e07f1",
       "af63bd4c8601b7df"},
      {"door line that cannot be opened",
       {"CM 1"},
       "",
       {{"GTPATH", "C:"},
        {"KORVA_DRIVE_C", "$DIR"},
        {"KORVA_COM1", "$DIR/ttyS9"}},
       "DOOR",
       0,
       "korva: KORVA_COM1: cannot open $DIR/ttyS9: No such file or directory; "
       "going on without carrier\n",
       "3e3a2e756c508793",
       "fe89926aac7e3bef",
       "af63bd4c8601b7df"},
      {"terminal codes in GT.CNF",
       {"LR C:\\\x1b]2;owned\x07\x1b[2J\xe9\x7f", "DD C:\\BULL"},
       "",
       {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", "$DIR"}},
       "7",
       1,
       "korva: error [3] encountered upon opening "
       "C:\\\\x1B]2;owned\\x07\\x1B[2J\\xE9\\x7F\\USER.CTL (not a DOS "
       "name: '\\x1B')\n",
       "411e1f9d091f4119",
       "b18c52cfb2a44065",
       "af63bd4c8601b7df"},
      {"dd in lower case",
       {"CM 0", "dd C:\\BULL"},
       "",
       kDriveC,
       "7",
       1,
       "korva: no DD line in C:\\GT.CNF (a line \"dd ...\" is not read: keys "
       "are upper case)\n",
       "411e1f9d091f4119",
       "3e53eb328a5e07f1",
       "af63bd4c8601b7df"},
      {"GT.CNF with a UTF-8 byte-order mark",
       {},
       "\xEF\xBB\xBF"
       "DD C:\\BULL\r\nCM 0\r\n",
       kDriveC,
       "7",
       1,
       "korva: no DD line in C:\\GT.CNF (the file starts with a UTF-8 "
       "byte-order mark)\n",
       "411e1f9d091f4119",
       "3e53eb328a5e07f1",
       "af63bd4c8601b7df"},
      {"DD without a drive letter",
       {"DD \\NOPE-KORVA\\BULL"},
       "",
       kDriveC,
       "7",
       3,
       "korva: runtime error 3 (path not found) creating "
       "\\NOPE-KORVA\\BULL\\7.CBS: folder /NOPE-KORVA not found (a path "
       "without a drive letter is a host path)\n",
       "91cbdca7b2c52601",
       "fe89926aac7e3bef",
       "af63bd4c8601b7df"},
      {"LR without a drive letter",
       {"LR \\NOPE-KORVA", "DD C:\\BULL"},
       "",
       kDriveC,
       "7",
       1,
       "korva: error [3] encountered upon opening \\NOPE-KORVA\\USER.CTL "
       "(folder /NOPE-KORVA not found) (a path without a drive letter is a "
       "host path)\n",
       "411e1f9d091f4119",
       "ab5f31d53af064a5",
       "af63bd4c8601b7df"},
      {"GTPATH without a drive letter",
       kBull,
       "",
       {{"GTPATH", "\\NOPE-KORVA"}, {"KORVA_DRIVE_C", "$DIR"}},
       "7",
       1,
       "korva: error 3 encountered upon opening \\NOPE-KORVA\\GT.CNF (folder "
       "/NOPE-KORVA not found) (a path without a drive letter is a host "
       "path)\n",
       "411e1f9d091f4119",
       "eaa8352190443c21",
       "af63bd4c8601b7df"},
      {"words that are no switch", kBull, "", kDriveC,
       "7 /LN 10 /LN=10 /LINES:3", 0,
       "korva: /LN, 10, /LN=10, /LINES:3 are not switches (/LN:number, "
       "/EX:levels, /NT, /NF); passed over\n",
       "435b72215366c249", "fe89926aac7e3bef", "f129728bdc1c671b"},
      {"/LN: with a decimal point", kBull, "", kDriveC, "7 /LN:3.5", 0,
       "korva: the value of /LN:3.5 is not a whole decimal or $ hex number; "
       "it counts as 0 rows\n",
       "c09f331e6e03be72", "fe89926aac7e3bef", "acb4de06ced47047"},
      {"/LN: in letters", kBull, "", kDriveC, "7 /LN:abc", 0,
       "korva: the value of /LN:abc is not a whole decimal or $ hex number; "
       "it counts as 0 rows\n",
       "c09f331e6e03be72", "fe89926aac7e3bef", "acb4de06ced47047"},
      {"/LN: without a value", kBull, "", kDriveC, "7 /LN:", 0,
       "korva: the value of /LN: is not a whole decimal or $ hex number; "
       "it counts as 0 rows\n",
       "c09f331e6e03be72", "fe89926aac7e3bef", "acb4de06ced47047"},
      {"/LN: in C hex", kBull, "", kDriveC, "7 /ln:0x10", 0,
       "korva: the value of /ln:0x10 is not a whole decimal or $ hex number; "
       "it counts as 0 rows\n",
       "c09f331e6e03be72", "fe89926aac7e3bef", "acb4de06ced47047"},
      {"door CM 5",
       {"CM 5"},
       "",
       kDriveC,
       "DOOR",
       0,
       "korva: CM in C:\\GT.CNF is 5, not a port from 1 to 4: the caller "
       "cannot stop the report\n",
       "3e3a2e756c508793",
       "fe89926aac7e3bef",
       "af63bd4c8601b7df"},
      {"door CM COM1",
       {"CM COM1"},
       "",
       kDriveC,
       "DOOR",
       0,
       "korva: CM in C:\\GT.CNF is COM1, not a port from 1 to 4: the caller "
       "cannot stop the report\n",
       "3e3a2e756c508793",
       "fe89926aac7e3bef",
       "af63bd4c8601b7df"},
      {"door CM 1 and a blank",
       {"CM 1 "},
       "",
       kDriveC,
       "DOOR",
       0,
       "korva: CM in C:\\GT.CNF is \"1 \", not a port from 1 to 4: the caller "
       "cannot stop the report\n",
       "3e3a2e756c508793",
       "fe89926aac7e3bef",
       "af63bd4c8601b7df"},
      {"door CM without a value",
       {"CM"},
       "",
       kDriveC,
       "DOOR",
       0,
       "korva: CM in C:\\GT.CNF is \"\", not a port from 1 to 4: the caller "
       "cannot stop the report\n",
       "3e3a2e756c508793",
       "fe89926aac7e3bef",
       "af63bd4c8601b7df"},
      {"door cm in lower case",
       {"cm 1"},
       "",
       kDriveC,
       "DOOR",
       0,
       "korva: C:\\GT.CNF has no CM line, so no port from 1 to 4: the caller "
       "cannot stop the report (a line \"cm ...\" is not read: keys are upper "
       "case)\n",
       "3e3a2e756c508793",
       "fe89926aac7e3bef",
       "af63bd4c8601b7df"},
      {"KORVA_COM1 a folder",
       {"CM 1"},
       "",
       {{"GTPATH", "C:"},
        {"KORVA_DRIVE_C", "$DIR"},
        {"KORVA_COM1", "$DIR/BULL"}},
       "DOOR",
       0,
       "korva: KORVA_COM1: $DIR/BULL is a folder, not a serial line; going on "
       "without carrier\n",
       "3e3a2e756c508793",
       "fe89926aac7e3bef",
       "af63bd4c8601b7df"},
      {"KORVA_COM1 a regular file",
       {"CM 1"},
       "",
       {{"GTPATH", "C:"},
        {"KORVA_DRIVE_C", "$DIR"},
        {"KORVA_COM1", "$DIR/GT.CNF"}},
       "DOOR",
       0,
       "korva: KORVA_COM1: $DIR/GT.CNF is a regular file, not a serial line; "
       "its bytes are read as the caller's keys\n",
       "3e3a2e756c508793",
       "fe89926aac7e3bef",
       "af63bd4c8601b7df"},
      {"empty user file", kBull, "", kDriveC, "7", 0,
       "korva: C:\\USER.CTL ($DIR/USER.CTL) is empty; the report lists no "
       "users\n",
       "867a79a289ccb976", "fe89926aac7e3bef", "4fe75728470278b7", "",
       [](const std::string& dir) { WriteBytes(dir + "/USER.CTL", ""); }},
      {"user file of odd size", kBull, "", kDriveC, "7", 0,
       "korva: C:\\USER.CTL ($DIR/USER.CTL) is 538 bytes, not a whole number "
       "of 176-byte records; its last 10 bytes are passed over\n",
       "435b72215366c249", "fe89926aac7e3bef", "f129728bdc1c671b", "",
       [](const std::string& dir) {
         // Three records of 176 bytes are 528, and ten more make the 538 in the message. The
         // report and the bulletins have the same fingerprints as in rows with an intact user
         // file, so the tail must not change them.
         WriteBytes(dir + "/USER.CTL",
                    ReadFileBytes(dir + "/USER.CTL") + "0123456789");
       }},
      {"a figure too wide for its column", kBull, "", kDriveC, "7", 0,
       "korva: report line 21 is 79 characters wide, wider than its box of 78 "
       "(a figure too wide for its column); it is written as it is\n",
       "360a896a20995ce1", "fe89926aac7e3bef", "7e9357c4b8909419", "",
       [](const std::string& dir) {
         // Seventeen records with 65535 calls each come to 1,114,095 calls, a figure of seven
         // digits. The message expects one line to be 79 characters wide, one more than its box,
         // and the run still to end with 0.
         std::vector<HostUser> users(17);
         for (HostUser& user : users) {
           user.name = "CALLER";
           user.calls = 65535;
         }
         WriteBytes(dir + "/USER.CTL", UserFileBytes(users));
       }},
      {"bulletin folder another user owns", kBull, "", kNobodyEnv, "7", 5,
       "korva: runtime error 5 (access denied) creating C:\\BULL\\7.CBS "
       "($DIR/BULL/7.CBS): folder $DIR/BULL is not writable by nobody (owner "
       "root, mode 0755)\n",
       "620862bdb692e2eb", "fe89926aac7e3bef", "af63bd4c8601b7df", "",
       [](const std::string& dir) { GiveToNobody(dir); }, true},
      {"bulletin an earlier run left to root", kBull, "", kNobodyEnv, "7", 5,
       "korva: runtime error 5 (access denied) creating C:\\BULL\\7.CBS "
       "($DIR/BULL/7.CBS): $DIR/BULL/7.CBS belongs to root and is read-only "
       "to nobody (mode 0644)\n",
       "620862bdb692e2eb", "fe89926aac7e3bef", "637c697c50d9bbc3", "",
       [](const std::string& dir) {
         // Written by root and left to root, since GiveToNobody changes folders alone. Nobody owns
         // the folder and may therefore remove the file, yet a file nobody cannot write must still
         // be refused and keep its old text.
         WriteBytes(dir + "/BULL/7.CBS", "old\r\n");
         // Set explicitly because the mode of a newly created file depends on the umask, and the
         // message quotes 0644.
         chmod((dir + "/BULL/7.CBS").c_str(), 0644);
         GiveToNobody(dir, "BULL");
       },
       true},
      {"empty read-only bulletin folder", kBull, "", kNobodyEnv, "7", 5,
       "korva: runtime error 5 (access denied) creating C:\\BULL\\7.CBS "
       "($DIR/BULL/7.CBS): folder $DIR/BULL is not writable by nobody (owner "
       "nobody, mode 0555)\n",
       "620862bdb692e2eb", "fe89926aac7e3bef", "af63bd4c8601b7df", "",
       [](const std::string& dir) {
         // Being the owner does not help without the write bit: at 0555 nobody cannot create a
         // file in its own folder. Root would pass such a check, so the case needs the other user.
         GiveToNobody(dir, "BULL");
         chmod((dir + "/BULL").c_str(), 0555);
       },
       true},
      {"bulletin in another user's sticky folder", kBull, "", kNobodyEnv, "7",
       5,
       "korva: runtime error 5 (access denied) creating C:\\BULL\\7.CBS "
       "($DIR/BULL/7.CBS): cannot be replaced by nobody: folder $DIR/BULL is "
       "sticky (owner root, mode 1777) and $DIR/BULL/7.CBS belongs to root\n",
       "620862bdb692e2eb", "fe89926aac7e3bef", "637c697c50d9bbc3", "",
       [](const std::string& dir) {
         WriteBytes(dir + "/BULL/7.CBS", "old\r\n");
         // Anyone may write the file, so its own mode is not what stops the run. What remains is
         // the folder's sticky bit, set next.
         chmod((dir + "/BULL/7.CBS").c_str(), 0666);
         // In a sticky folder a file can be removed or renamed only by its owner, the folder's
         // owner or root. BULL and the bulletin both stay root's, so nobody can write the file but
         // not put a new one in its place.
         chmod((dir + "/BULL").c_str(), 01777);
         GiveToNobody(dir);
       },
       true},
      {"GT.CNF only its owner may read", kBull, "", kNobodyEnv, "7", 1,
       "korva: error 5 encountered upon opening C:\\GT.CNF (C:\\GT.CNF is "
       "$DIR/GT.CNF: $DIR/GT.CNF belongs to root and is not readable by "
       "nobody (mode 0600))\n",
       "411e1f9d091f4119", "c097d02f5dede891", "af63bd4c8601b7df", "",
       [](const std::string& dir) {
         // The program can enter the folder but not read this file, which separates the case from
         // the one where the folder itself is closed.
         chmod((dir + "/GT.CNF").c_str(), 0600);
         GiveToNobody(dir);
       },
       true},
      {"host folder nobody may enter",
       kBull,
       "",
       {{"GTPATH", "C:\\HOST"},
        {"KORVA_DRIVE_C", "$DIR"},
        {"KORVA_SCREEN", "$DIR/screen.bin"}},
       "7",
       1,
       "korva: error 5 encountered upon opening C:\\HOST\\GT.CNF (folder "
       "$DIR/HOST is not readable by nobody (owner root, mode 0700))\n",
       "411e1f9d091f4119",
       "1c9cfa3f44703856",
       "af63bd4c8601b7df",
       "",
       [](const std::string& dir) {
         // Made by root with 0700 and not passed on, so nobody cannot reach anything inside.
         // GTPATH points here, and the message has to blame the folder and not the file.
         mkdir((dir + "/HOST").c_str(), 0700);
         // The file really exists and is valid, so that a missing GT.CNF cannot be the reason for
         // the failure.
         WriteBytes(dir + "/HOST/GT.CNF", "DD C:\\BULL\r\n");
         GiveToNobody(dir);
       },
       true},
      {"DD after two blanks",
       {"CM 0", "DD  C:\\BULL"},
       "",
       kDriveC,
       "7",
       3,
       "korva: runtime error 3 (path not found) creating \" C:\\BULL\\7.CBS\": "
       "folder \" C:\" not found\n",
       "91cbdca7b2c52601",
       "fe89926aac7e3bef",
       "af63bd4c8601b7df"},
      {"KORVA_COM1 ending in a blank",
       {"CM 1"},
       "",
       {{"GTPATH", "C:"},
        {"KORVA_DRIVE_C", "$DIR"},
        {"KORVA_COM1", "$DIR/ttyS9 "}},
       "DOOR",
       0,
       "korva: KORVA_COM1: cannot open \"$DIR/ttyS9 \": No such file or "
       "directory; going on without carrier\n",
       "3e3a2e756c508793",
       "fe89926aac7e3bef",
       "af63bd4c8601b7df"},
      {"KORVA_COM1 empty",
       {"CM 1"},
       "",
       {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", "$DIR"}, {"KORVA_COM1", ""}},
       "DOOR",
       0,
       "korva: KORVA_COM1: cannot open \"\": No such file or directory; "
       "going on without carrier\n",
       "3e3a2e756c508793",
       "fe89926aac7e3bef",
       "af63bd4c8601b7df"},
      {"KORVA_DRIVE_C with a tab",
       kBull,
       "",
       {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", "$DIR\t"}},
       "7",
       1,
       "korva: KORVA_DRIVE_C is \"$DIR\\x09\": No such file or directory, so "
       "drive C: is not mapped\n"
       "korva: error 3 encountered upon opening C:\\GT.CNF (KORVA_DRIVE_C is "
       "\"$DIR\\x09\": No such file or directory)\n",
       "411e1f9d091f4119",
       "88658ecfe38229bf",
       "af63bd4c8601b7df"},
      {"door line only its owner may read",
       {"CM 1"},
       "",
       {{"GTPATH", "C:"},
        {"KORVA_DRIVE_C", "$DIR"},
        {"KORVA_SCREEN", "$DIR/screen.bin"},
        {"KORVA_COM1", "$DIR/ttyS0"}},
       "DOOR",
       0,
       "korva: KORVA_COM1: cannot open $DIR/ttyS0: $DIR/ttyS0 belongs to root "
       "and is not readable by nobody (mode 0660); going on without carrier\n",
       "3e3a2e756c508793",
       "fe89926aac7e3bef",
       "af63bd4c8601b7df",
       "",
       [](const std::string& dir) {
         // An ordinary file stands in for the device. Because it cannot be opened, the message
         // gives owner and mode, and not the "regular file" line of the row where the file can be
         // read.
         WriteBytes(dir + "/ttyS0", "");
         chmod((dir + "/ttyS0").c_str(), 0660);
         GiveToNobody(dir);
       },
       true},
  };
  for (const Mistake& m : mistakes) {
    // Passes over the single row, where GTEST_SKIP would leave the test and drop the rows after
    // it. A run by an ordinary user thus covers the rest of the table.
    if (m.asNobody && geteuid() != 0) continue;
    WriteHost(m);
    // Has to come between writing and running: the hooks edit files that WriteHost has just made,
    // and the next WriteHost removes their changes.
    if (m.prepare) m.prepare(dir_);
    KorvaRun run = Run(m);
    // Ends the whole table, since the output of a program that had to be stopped says nothing
    // about the later comparisons.
    ASSERT_FALSE(run.timedOut) << m.label;
    EXPECT_EQ(m.status, run.status) << m.label;
    EXPECT_EQ(Expand(m.err), run.err) << m.label;
    // The full text is printed beside the hash, because two differing fingerprints alone do not
    // show what changed.
    EXPECT_EQ(m.out, Hex(Fingerprint(run.out))) << m.label << "\n" << run.out;
    EXPECT_EQ(m.screen, Hex(Fingerprint(run.screen.substr(0, 4000))))
        << m.label;
    EXPECT_EQ(m.bulletins, Hex(Fingerprint(BulletinBytes(dir_)))) << m.label;
  }
}

// A lower-case drive setting alone now maps its drive: the run is the one
// with the upper-case setting.
TEST_F(Diagnostics, LowerCaseDriveSettingAloneMapsTheDrive) {
  // Carries only what WriteHost and Run read. The expected status and the four empty texts after
  // it are not looked at, as the test compares two runs with each other.
  Mistake m{"lower case", kBull, "", {}, "7", 0, "", "", "", ""};
  WriteHost(m);
  m.env = {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", "$DIR"}};
  // The reference run. It must succeed, or two runs that fail in the same way would count as a
  // match.
  KorvaRun upper = Run(m);
  ASSERT_EQ(0, upper.status) << upper.err;
  // Replaces the whole list, so the upper-case setting is gone and cannot map the drive. The host
  // is not written again, and the second run meets the bulletins of the first.
  m.env = {{"GTPATH", "C:"}, {"KORVA_DRIVE_c", "$DIR"}};
  KorvaRun lower = Run(m);
  EXPECT_EQ(0, lower.status);
  EXPECT_EQ("", lower.err);
  EXPECT_EQ(upper.out, lower.out);
  EXPECT_EQ(upper.screen.substr(0, 4000), lower.screen.substr(0, 4000));
}

// With no KORVA_COM4 the door line is /dev/ttyS3; where that cannot be
// opened the line names the default and the system's reason.
TEST_F(Diagnostics, DefaultDoorDeviceThatCannotBeOpened) {
  // Tries the device the way a terminal line can be tried without side effects: O_NONBLOCK keeps
  // the open from waiting for carrier, and O_NOCTTY keeps the line from becoming the controlling
  // terminal of the test.
  int fd = open("/dev/ttyS3", O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0) {
    close(fd);
    GTEST_SKIP() << "/dev/ttyS3 opens here";
  }
  // Read at once, because the file work in WriteHost makes system calls that can overwrite errno.
  std::string why = std::strerror(errno);
  Mistake m{"default COM4", {"CM 4"}, "", {}, "DOOR", 0, "", "", "", ""};
  WriteHost(m);
  m.env = {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", "$DIR"}};
  KorvaRun run = Run(m);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(
      "korva: KORVA_COM4 is not set: cannot open the default "
      "/dev/ttyS3: " +
          why + "; going on without carrier\n",
      run.err);
  // The missing line costs only the carrier: the report must still reach standard output.
  EXPECT_NE(std::string::npos, run.out.find("SUE SMITH"));
}

// Splits at line feeds and drops them. Empty lines in the middle are kept, a final line feed adds
// no empty line, and empty text gives an empty list: "a\n\nb" becomes "a", "" and "b".
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  // Keeps a last line that has no line feed. The SYNOPSIS slice of the manual ends that way, so
  // its last source line would otherwise be lost.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// --help, -h and --version answer before anything else: no clear, no host
// file (drive C: is not even mapped), no capture, nothing on standard error,
// and no setting read (a bad KORVA_CHARSET gets no line).
TEST_F(Diagnostics, HelpAndVersionTouchNothing) {
  KorvaCall help;
  help.args = {"--help"};
  // The program's own answer is the reference for the other spellings and settings below. What the
  // text says is checked by the next test.
  const std::string text = RunKorvaProcess(help).out;
  // A null charset leaves KORVA_CHARSET out of the call's settings. The cases with further words
  // after the option show that these do not change the answer.
  const struct {
    std::vector<std::string> args;
    const char* charset;
    std::string want;
  } kCases[] = {
      {{"--help"}, nullptr, text},
      {{"-h", "7", "/NT"}, nullptr, text},
      {{"--help"}, "utf8", text},
      {{"-h"}, "ebcdic", text},
      {{"--version"}, nullptr, "korva 2.2\n"},
      {{"--version", "DOOR"}, "utf8", "korva 2.2\n"},
  };
  // Placed in the folder that must stay empty, so a capture would be caught both by name and by
  // the listing.
  const std::string screen = dir_ + "/screen.bin";
  for (const auto& c : kCases) {
    KorvaCall call;
    call.args = c.args;
    // GTPATH names drive C: while no KORVA_DRIVE_C is given, so an attempt to open the host's
    // files would end in an error line and a status other than 0.
    call.env = {{"GTPATH", "C:"}, {"KORVA_SCREEN", screen}};
    if (c.charset) call.env.push_back({"KORVA_CHARSET", c.charset});
    KorvaRun run = RunKorvaProcess(call);
    EXPECT_EQ(0, run.status) << c.args[0];
    EXPECT_EQ(c.want, run.out) << c.args[0];
    EXPECT_EQ("", run.err) << c.args[0];
    EXPECT_FALSE(FileExists(screen)) << c.args[0];
    EXPECT_EQ((std::vector<std::string>{}), ListDir(dir_)) << c.args[0];
  }
}

// The help's form, and that it names what a sysop looks for: both modes,
// the info options, every switch and every setting on a line of its own.
TEST_F(Diagnostics, HelpIsAShortAsciiPageThatNamesEverything) {
  KorvaCall call;
  call.args = {"--help"};
  const std::string text = RunKorvaProcess(call).out;
  ASSERT_FALSE(text.empty());
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up are negative; the cast gives the range check their
    // real values.
    auto code = static_cast<unsigned char>(ch);
    // Printable ASCII and line feeds pass, so tabs and carriage returns fail. The plus sign turns
    // the byte into an int, and the failure message shows its number and not the character.
    ASSERT_TRUE(code == '\n' || (code >= 32 && code < 127)) << +code;
  }
  // The leading line feed requires the pointer to the manual to be a line of its own and the last
  // one.
  ASSERT_TRUE(text.ends_with("\nSee korva(1).\n"));
  const std::vector<std::string> lines = LinesOf(text);
  EXPECT_LE(lines.size(), 40u);
  for (const std::string& line : lines) {
    // Bytes can be counted as columns here because the loop above has already ruled out anything
    // but ASCII.
    EXPECT_LE(line.size(), 79u) << line;
  }
  // Looks for a line that begins with the given text after any indentation. The blank at the end
  // of a name such as "/NT " keeps a longer word with the same start from matching.
  auto lineStarting = [&](const std::string& start) {
    for (const std::string& line : lines) {
      std::size_t at = line.find_first_not_of(' ');
      if (at != std::string::npos && line.compare(at, start.size(), start) == 0)
        return true;
    }
    return false;
  };
  for (const char* start :
       {"Usage: korva bulletin ", "korva DOOR ",
        "korva --help | -h | --version", "bulletin mode ", "door mode ",
        "/LN:number ", "/EX:levels ", "/NT ", "/NF ", "GTPATH ",
        "KORVA_DRIVE_X ", "KORVA_COM1..4 ", "KORVA_CONSOLE ", "KORVA_SCREEN ",
        "KORVA_CHARSET ", "KORVA_VIDEO_MODE ", "KORVA_HEAP ",
        "Exit status: "}) {
    EXPECT_TRUE(lineStarting(start)) << start;
  }
  // Each setting's line gives its default.
  for (const std::string& line : lines) {
    // Selects the settings by their indentation of exactly two blanks, so the usage and switch
    // lines are not asked for a default. A setting that has none must say "required".
    if (line.starts_with("  GTPATH") || line.starts_with("  KORVA_")) {
      EXPECT_TRUE(line.find("default") != std::string::npos ||
                  line.find("required") != std::string::npos)
          << line;
    }
  }
}

// The manual's SYNOPSIS, read from its roff source, is the help's usage.
TEST_F(Diagnostics, ManualSynopsisIsTheHelpsUsage) {
  KorvaCall call;
  call.args = {"--help"};
  std::vector<std::string> usage;
  for (const std::string& line : LinesOf(RunKorvaProcess(call).out)) {
    // The usage is the block before the first empty line; the rest of the help is not compared.
    if (line.empty()) break;
    // Cuts off "Usage: " on the first line and the indentation on the others, so "Usage: korva
    // bulletin" becomes "korva bulletin". Each line of the block must contain "korva", since
    // substr throws when find returns npos.
    usage.push_back(line.substr(line.find("korva")));
  }
  const std::string manual = ReadFileBytes(KORVA_SOURCE_DIR "/docs/korva.1");
  // The line feeds on both sides tie the match to a complete heading line, not to a mention in the
  // text.
  std::size_t from = manual.find("\n.SH SYNOPSIS\n");
  ASSERT_NE(std::string::npos, from);
  // Steps over the 14 characters of the searched text, both line feeds included, to the first line
  // of the section.
  from += 14;
  // The next heading ends the section. If there is none, npos makes the slice run to the end of
  // the file.
  std::size_t to = manual.find("\n.SH ", from);
  // Font macros join their words (.B, .I) or alternate fonts without a
  // blank (.BR, .RB, .IR); \c joins the next line; .br ends a line.
  std::vector<std::string> synopsis(1);
  // Tells whether the next words attach to the line so far without a blank. It starts out true
  // because a new line has nothing to be set apart from.
  bool joined = true;
  for (const std::string& source : LinesOf(manual.substr(from, to - from))) {
    if (source == ".br") {
      synopsis.emplace_back();
      joined = true;
      continue;
    }
    // The first word is taken as the macro and dropped, so the section has to consist of macro
    // lines; plain text would lose its first word. A line without a blank is all macro and leaves
    // the rest empty.
    std::string macro = source.substr(0, source.find(' '));
    std::string rest =
        source.size() > macro.size() ? source.substr(macro.size() + 1) : "";
    bool alternate = macro == ".BR" || macro == ".RB" || macro == ".IR";
    std::string words;
    bool quoted = false;
    // Quote marks are dropped but protect the blanks between them. For an alternating macro, .BR
    // "korva DOOR" [x] gives "korva DOOR[x]", while .B korva DOOR keeps its blank.
    for (char ch : rest) {
      if (ch == '"') {
        quoted = !quoted;
      } else if (ch == ' ' && !quoted && alternate) {
        continue;
      } else {
        words += ch;
      }
    }
    // The manual writes its hyphens as \-, the help as plain ones. The loop ends because the
    // replacement contains no backslash.
    for (std::size_t at; (at = words.find("\\-")) != std::string::npos;)
      words.replace(at, 2, "-");
    // Looked for at the end of the finished words and then cut off. With .B /LN:\c followed by .I
    // number, the two source lines become "/LN:number" with no blank between.
    bool joinNext = words.ends_with("\\c");
    if (joinNext) words.resize(words.size() - 2);
    std::string& line = synopsis.back();
    // Uses the flag left by the source line before; this line's own \c takes effect only after the
    // words are added.
    if (!line.empty() && !joined) line += ' ';
    line += words;
    joined = joinNext;
  }
  // Compares the whole lists, so the number of usage lines and their order must agree as well as
  // their wording.
  EXPECT_EQ(usage, synopsis);
}

}  // namespace
