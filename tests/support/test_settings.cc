#include "support/test_settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/dos/dos_path.h"

namespace {

// Set in the child that InFreshProcess starts: which of the test's calls
// runs its body there.
constexpr const char* kFreshCall = "KORVA_TEST_FRESH_CALL";
// What the child prints once the body has run, so that a filter that found
// no test cannot pass for one.
constexpr const char* kRanMark = "fresh call ran: ";

}  // namespace

Settings& TestSettings() {
  static Settings* settings = [] {
    auto* read = new Settings;
    ReadSettings(*read);
    StartDrives(*read);
    return read;
  }();
  return *settings;
}

void MapDrive(char letter, const std::string& folder) {
  DriveSetting& drive = TestSettings().drives[letter - 'A'];
  drive.folder = folder;
  drive.problem = folder.empty() ? std::string("drive ") + letter +
                                       ": has no KORVA_DRIVE_" + letter
                                 : "";
}

void InFreshProcess(const std::function<void()>& body) {
  static const testing::TestInfo* test = nullptr;
  static int calls = 0;
  const testing::TestInfo* current =
      testing::UnitTest::GetInstance()->current_test_info();
  if (current != test) {
    test = current;
    calls = 0;
  }
  const int call = ++calls;
  if (const char* wanted = getenv(kFreshCall); wanted != nullptr) {
    if (std::atoi(wanted) == call) {
      body();
      std::printf("%s%d\n", kRanMark, call);
    }
    return;
  }

  const std::string name =
      std::string(current->test_suite_name()) + "." + current->name();
  const std::string filter = "--gtest_filter=" + name;
  int output[2];
  ASSERT_EQ(0, pipe2(output, O_CLOEXEC));
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  ASSERT_LE(0, child);
  if (child == 0) {
    dup2(output[1], 1);
    dup2(output[1], 2);
    setenv(kFreshCall, std::to_string(call).c_str(), 1);
    // By the path the build gave it: under an emulator /proc/self/exe
    // names the emulator, or under qemu-user the target's loader that
    // started the binary.
    execl(KORVA_TESTS_BINARY, "korva_tests", filter.c_str(), nullptr);
    _exit(127);
  }
  close(output[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  close(output[0]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  bool ran =
      text.find(kRanMark + std::to_string(call) + "\n") != std::string::npos;
  EXPECT_TRUE(ran && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << name << ", call " << call << " in a fresh process:\n"
      << text;
}
