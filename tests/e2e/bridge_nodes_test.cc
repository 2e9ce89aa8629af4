// korva-bridge in front of two nodes of one BBS: BBS.COM (tests/dos/bbs.asm)
// on two DOSBoxes' soft modems, the nodes folders of one drive C:
// (C:\GT\NODE1 and C:\GT\NODE2), each BBS greeting as its node. One rig
// and one table of steps: the callers are raw TCP connections, each from
// an address of its own (127.0.0.10 + its number) unless a step says
// otherwise, so that the per-address limits meet only the steps that are
// about them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "hostgen.h"
#include "support/bridge_dos_bbs.h"
#include "support/bridge_harness.h"
#include "support/dosbox.h"
#include "support/korva_process.h"

namespace {

constexpr const char kMenu[] = "Menu: D door, G goodbye\r\n";
constexpr const char kGoodbye[] = "Goodbye from the test BBS\r\n";

std::string Greeting(int node) {
  return "Welcome to the test BBS, node " + std::to_string(node) + "\r\n" +
         kMenu;
}

struct BridgeNodes : testing::Test {
  std::string dir, drive;
  std::string node[3];  // the nodes' host folders, [1] and [2]
  Background dosbox[3];
  ReservedPort modem[3];
  std::size_t logFrom[3] = {};  // where each BBS.LOG's news start

  void SetUp() override {
    if (!FileExists(kDosbox))
      GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox)";
#ifndef KORVA_DOS_BBS
    GTEST_SKIP() << "nasm was not found when the tests were built, so "
                    "there is no BBS.COM (apt-get install nasm)";
#else
    dir = MakeTempDir();
    drive = dir + "/c";
    // Each node has a caller of its own, whom its door names.
    const char* callers[3] = {"", "ANN SMITH", "BOB JONES"};
    for (int n = 1; n <= 2; ++n) {
      node[n] = drive + "/GT/NODE" + std::to_string(n);
      HostDescription host;
      std::string error;
      ASSERT_TRUE(
          ParseHostDescription("cnf: CM 1\n"
                               "caller: xx" +
                                   std::string(callers[n]) +
                                   " 2400\n"
                                   "user: SYSOP\n"
                                   "user: ANN SMITH | calls=12 up=300\n"
                                   "user: BOB JONES | calls=3 down=7\n",
                               host, error))
          << error;
      ASSERT_TRUE(WriteHostDirectory(host, node[n], error)) << error;
      InstallDosBbs(drive, "", n);
      modem[n] = ReservePort();
      mkdir((dir + "/dosbox" + std::to_string(n)).c_str(), 0700);
    }
#endif
  }

  void TearDown() override {
    for (int n = 1; n <= 2; ++n) {
      StopBackground(dosbox[n]);
      ReleasePort(modem[n]);
    }
    if (!dir.empty()) RemoveTree(dir);
  }

  // DOSBox of node `n`, once its BBS has set up the modem.
  void StartNode(int n) {
    dosbox[n] = StartDosBbs(dir + "/dosbox" + std::to_string(n), drive,
                            modem[n].port, n);
    EXPECT_TRUE(WaitForReady(n));
  }

  // Until BBS.LOG of node `n` shows the modem set up after `logFrom[n]`.
  bool WaitForReady(int n) {
    return WaitForFileText(node[n], "BBS.LOG", "MODEM OK\r\nMODEM OK\r\n",
                           logFrom[n]);
  }

  std::string BbsLog(int n) { return ReadFileBytes(node[n] + "/BBS.LOG"); }
};

TEST_F(BridgeNodes, EachNodeAnswersOnItsOwnModem) {
  for (int n = 1; n <= 2; ++n) StartNode(n);
  int caller[3];
  std::string got[3];
  for (int n = 1; n <= 2; ++n) {
    caller[n] = ConnectToLoopback(modem[n].port);
    ASSERT_GE(caller[n], 0);
    ASSERT_TRUE(ReadUntil(caller[n], got[n], Greeting(n)))
        << got[n] << BbsLog(n);
  }
  for (int n = 1; n <= 2; ++n) {
    SendAll(caller[n], "G");
    EXPECT_TRUE(ReadToEnd(caller[n], got[n]));
    close(caller[n]);
    EXPECT_EQ(Greeting(n) + kGoodbye, got[n]);
    EXPECT_TRUE(WaitForFileText(node[n], "BBS.LOG", "GOODBYE\r\n"));
  }
  EXPECT_FALSE(FileExists(drive + "/BBS.LOG"));
}

}  // namespace
