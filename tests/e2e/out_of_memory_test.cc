// Out of memory, end to end: a preloaded shim fails the Nth allocation the
// program makes, for every N a run reaches. Each run ends finished (0) or on
// runtime error 203 and leaves no temporary file; the bulletins are both
// the earlier ones or both new, and the capture is whole or not there.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostgen.h"
#include "support/korva_process.h"
#include "support/sanitizers.h"
#include "support/three_users.h"

namespace {

const std::string kOldAnsi = "\x1b[2Jan earlier ANSI bulletin\r\n";
const std::string kOldPlain = "\fan earlier plain bulletin\r\n";
const std::string kHeapOverflow = "Runtime error 203 at 0001:00F0.\r\n";

bool HasTempFile(const std::string& folder) {
  for (const std::string& name : ListDir(folder)) {
    if (name.starts_with(".korva-")) return true;
  }
  return false;
}

TEST(OutOfMemory, EveryAllocationFailingInTurn) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers' own operator new takes the place of the "
                    "preloaded shim that fails allocations";
  }
  std::string dir = MakeTempDir();
  HostDescription host;
  std::string error;
  ASSERT_TRUE(
      ParseHostDescription("cnf: CM 1\n"
                           "cnf: DD C:\\BULL\n"
                           "caller: xxSUE SMITH 1200\n"
                           "folder: BULL\n" +
                               std::string(kThreeUsers),
                           host, error))
      << error;
  ASSERT_TRUE(WriteHostDirectory(host, dir, error)) << error;
  const std::string bull = dir + "/BULL";

  // The bulletins a run that fails nothing writes.
  KorvaCall clean;
  clean.args = {"7", "/LN:-1"};
  clean.env = {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", dir}};
  ASSERT_EQ(0, RunKorvaProcess(clean).status);
  const std::string newAnsi = ReadFileBytes(bull + "/7.CBS");
  const std::string newPlain = ReadFileBytes(bull + "/7");

  for (const char* word : {"7", "DOOR"}) {
    std::string finished;  // standard output of the run that failed nothing
    int reached = 0;
    for (int n = 1; n < 100000 && finished.empty(); ++n) {
      std::string label =
          std::string(word) + ", allocation " + std::to_string(n) + " failing";
      WriteBytes(bull + "/7.CBS", kOldAnsi);
      WriteBytes(bull + "/7", kOldPlain);
      KorvaCall call;
      call.args = {word, "/LN:-1"};
      call.env = {{"GTPATH", "C:"},
                  {"KORVA_DRIVE_C", dir},
                  {"KORVA_COM1", "/dev/null"},
                  {"KORVA_SCREEN", dir + "/screen.bin"},
                  {"LD_PRELOAD", KORVA_FAIL_ALLOCATION},
                  {"FAIL_ALLOCATION_AT", std::to_string(n)}};
      KorvaRun run = RunKorvaProcess(call);
      ASSERT_FALSE(run.timedOut) << label;
      ASSERT_TRUE(run.status == 0 || run.status == 203)
          << label << ": status " << run.status << " signal " << run.signal
          << "\n"
          << run.err;
      EXPECT_FALSE(HasTempFile(bull)) << label;
      EXPECT_FALSE(HasTempFile(dir)) << label;
      if (run.status == 203) {
        reached = n;
        EXPECT_TRUE(run.out.ends_with(kHeapOverflow)) << label;
        std::string ansi = ReadFileBytes(bull + "/7.CBS");
        std::string plain = ReadFileBytes(bull + "/7");
        EXPECT_TRUE((ansi == kOldAnsi && plain == kOldPlain) ||
                    (ansi == newAnsi && plain == newPlain))
            << label << ": bulletins neither both earlier nor both new";
      } else {
        finished = run.out;
      }
      // Whole, or none when the failure came before the screen was set up.
      std::size_t capture = ReadFileBytes(dir + "/screen.bin").size();
      EXPECT_TRUE(capture == 0 || capture == 4129u) << label << ": " << capture;
      RemoveTree(dir + "/screen.bin");
    }
    EXPECT_GT(reached, 0) << word << ": no allocation was failed";
    EXPECT_NE(std::string::npos, finished.find("SUE SMITH")) << word;
    std::printf("[ memory   ] %s: %d allocations failed in turn\n", word,
                reached);
  }
  RemoveTree(dir);
}

// Memory that stays exhausted and a standard output that fails every write
// (/dev/full): the report of the one must not fail into a report of the
// other, and so on until the stack is gone.
TEST(OutOfMemory, ExhaustedForGoodWithAFailingOutputIsReportedOnce) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers' own allocator takes the place of the "
                    "preloaded shim that fails allocations";
  }
  std::string dir = MakeTempDir();
  HostDescription host;
  std::string error;
  ASSERT_TRUE(ParseHostDescription(
      "cnf: DD C:\\BULL\nfolder: BULL\n" + std::string(kThreeUsers), host,
      error))
      << error;
  ASSERT_TRUE(WriteHostDirectory(host, dir, error)) << error;
  int heapReports = 0;
  // From the first allocation on until the output fails before any.
  for (int n = 1; n < 10000; ++n) {
    std::string label = "allocations from " + std::to_string(n) + " failing";
    KorvaCall call;
    call.args = {"7"};
    call.stdoutPath = "/dev/full";
    call.env = {{"GTPATH", "C:"},
                {"KORVA_DRIVE_C", dir},
                {"LD_PRELOAD", KORVA_FAIL_ALLOCATION},
                {"FAIL_ALLOCATION_AT", std::to_string(n)},
                {"FAIL_ALLOCATION_ONWARD", "1"}};
    KorvaRun run = RunKorvaProcess(call);
    ASSERT_FALSE(run.timedOut) << label;
    ASSERT_FALSE(run.signaled) << label << ": signal " << run.signal;
    ASSERT_TRUE(run.status == 203 || run.status == 101)
        << label << ": status " << run.status << "\n"
        << run.err;
    std::size_t lines = 0;
    for (std::size_t at = run.err.find("runtime error");
         at != std::string::npos; at = run.err.find("runtime error", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(1u, lines) << label << ":\n" << run.err.substr(0, 400);
    if (run.status == 101) break;
    ++heapReports;
  }
  EXPECT_GT(heapReports, 0) << "no allocation came before the first write";
  RemoveTree(dir);
}

}  // namespace
