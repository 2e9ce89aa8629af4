// A host may hand the program a non-blocking standard output: a reader that
// is slower than the report must still get all of it, and the run ends 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "hostgen.h"
#include "support/korva_process.h"

namespace {

TEST(SlowOutputE2e, NonBlockingPipeReadSlowlyGetsTheWholeReport) {
  const std::string dir = MakeTempDir();
  std::filesystem::create_directories(dir + "/BULL");
  WriteBytes(dir + "/GT.CNF", ConfigText({"DD C:\\BULL"}));
  WriteBytes(dir + "/USER.CTL", UserFileBytes(WorstCaseUsers(4096)));
  KorvaCall call;
  call.args = {"7", "/LN:-1"};
  call.env = {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", dir}};
  call.stdoutPath = dir + "/want.out";
  KorvaRun reference = RunKorvaProcess(call);
  ASSERT_EQ(0, reference.status) << reference.err;
  const std::string want = ReadFileBytes(dir + "/want.out");
  ASSERT_GT(want.size(), 256u * 1024) << "more than a pipe holds";

  int pipeEnds[2];
  ASSERT_EQ(0, pipe(pipeEnds));
  ASSERT_EQ(0, fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK));
  const std::string drive = "KORVA_DRIVE_C=" + dir;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeEnds[1], 1);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    char* const argv[] = {const_cast<char*>(KORVA_BINARY),
                          const_cast<char*>("7"), const_cast<char*>("/LN:-1"),
                          nullptr};
    char* const envp[] = {const_cast<char*>("GTPATH=C:"),
                          const_cast<char*>(drive.c_str()),
                          const_cast<char*>("KORVA_CONSOLE=none"), nullptr};
    execve(KORVA_BINARY, argv, envp);
    _exit(127);
  }
  // A block is taken only once the run has filled the pipe (it has no room
  // for another page: poll on the writing end says so), so that the run's
  // next write meets a full pipe (EAGAIN) however fast either side is.
  // A guard that only a hang reaches: a run that neither ends nor fills the
  // pipe within it is killed.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string got;
  char block[4096];
  int fills = 0, status = 0;
  bool overdue = false;
  for (bool ended = false; !ended;) {
    pollfd room = {pipeEnds[1], POLLOUT, 0};
    while (!(ended = waitpid(pid, &status, WNOHANG) == pid) &&
           poll(&room, 1, 0) == 1) {
      if ((overdue = std::chrono::steady_clock::now() > deadline)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (overdue) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    if (ended) break;
    ++fills;
    ssize_t n = read(pipeEnds[0], block, sizeof block);
    if (n > 0) got.append(block, static_cast<std::size_t>(n));
  }
  close(pipeEnds[1]);
  for (ssize_t n; (n = read(pipeEnds[0], block, sizeof block)) > 0;) {
    got.append(block, static_cast<std::size_t>(n));
  }
  close(pipeEnds[0]);
  ASSERT_FALSE(overdue) << "the run neither ended nor filled the pipe within "
                           "30 s, after "
                        << got.size() << " bytes";
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_GT(fills, 1) << "the run never met a full pipe";
  EXPECT_EQ(want.size(), got.size());
  EXPECT_TRUE(want == got) << "the output differs";
  RemoveTree(dir);
}

}  // namespace
