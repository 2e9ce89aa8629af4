// korva-bridge's command line, and the environment korva DOOR gets.
#include "bridge/bridge_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/door_environment.h"

namespace {

// Splits at white space and knows no quotes, so no value in the tables below can hold a space.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// What one node needs, without --listen. The leading space lets it follow another option directly;
// at the start of a line Words drops it.
constexpr const char kRequired[] =
    " --dosbox 127.0.0.1:5000 --node /srv/bbs/GT/NODE1 --gtpath C:\\GT\\NODE1";

// The rows vary the order of the options as well as their values. A listener without an address
// leaves listenHost empty, and brackets around an IPv6 address are dropped: "[::]:23" gives "::"
// and "23". Port 0 is accepted for --listen, though not for --dosbox, and 65535 is the highest
// port. Without --korva the program is "korva".
TEST(BridgeCommand, ReadsTheSynopsis) {
  static const struct {
    std::string line;
    std::string listenHost, listenPort, dosboxHost, dosboxPort, korva;
    bool raw;
  } kCases[] = {
      {std::string("--listen 2323") + kRequired, "", "2323", "127.0.0.1",
       "5000", "korva", false},
      {std::string("--listen 127.0.0.1:0") + kRequired + " --raw", "127.0.0.1",
       "0", "127.0.0.1", "5000", "korva", true},
      {std::string("--raw --korva /opt/korva --listen [::]:23") + kRequired,
       "::", "23", "127.0.0.1", "5000", "/opt/korva", true},
      {"--node N --gtpath C: --dosbox localhost:65535 --listen 0.0.0.0:23",
       "0.0.0.0", "23", "localhost", "65535", "korva", false},
      {"--listen 23 --dosbox [::1]:5000 --node N --gtpath C:", "", "23", "::1",
       "5000", "korva", false},
  };
  for (const auto& c : kCases) {
    BridgeOptions options;
    std::string problem;
    ASSERT_EQ(BridgeCommand::kRun,
              ReadBridgeCommand(Words(c.line), options, problem))
        << c.line << ": " << problem;
    EXPECT_EQ(c.listenHost, options.listenHost) << c.line;
    EXPECT_EQ(c.listenPort, options.listenPort) << c.line;
    // This has to stop the test on failure: the next lines read nodes[0], which an empty vector
    // does not have.
    ASSERT_EQ(1u, options.nodes.size()) << c.line;
    EXPECT_EQ(c.dosboxHost, options.nodes[0].dosboxHost) << c.line;
    EXPECT_EQ(c.dosboxPort, options.nodes[0].dosboxPort) << c.line;
    EXPECT_EQ(c.korva, options.korva) << c.line;
    EXPECT_EQ(c.raw, options.raw) << c.line;
  }
  // The table leaves out the two directories, so they are checked once here. Both come through as
  // written; the doubled backslashes are C++ escapes for single ones.
  BridgeOptions options;
  std::string problem;
  ASSERT_EQ(BridgeCommand::kRun,
            ReadBridgeCommand(Words(std::string("--listen 1") + kRequired),
                              options, problem));
  EXPECT_EQ("/srv/bbs/GT/NODE1", options.nodes[0].nodeDir);
  EXPECT_EQ("C:\\GT\\NODE1", options.nodes[0].gtPath);
}

// Each --node starts a node; what follows it, up to the next, is its own,
// and what comes before the first is the first's.
TEST(BridgeCommand, EachNodeTakesTheOptionsAfterIt) {
  // In the second case --gtpath and --dosbox stand before --node /a and still go to /a, while
  // --listen and --korva stand among the nodes' options without belonging to a node. Its h:1 and
  // [::1]:1 share a port but not a host, so they do not count as the same DOSBox given twice.
  static const struct {
    std::string line;
    std::vector<std::string> nodes;  // "DIR DOSBOXHOST:PORT GTPATH" each
  } kCases[] = {
      {"--listen 23 --node /a --dosbox h:1 --gtpath C:\\A --node /b --gtpath "
       "C:\\B --dosbox h:2 --raw",
       {"/a h:1 C:\\A", "/b h:2 C:\\B"}},
      {"--gtpath C:\\A --dosbox h:1 --node /a --listen 23 --node /b --dosbox "
       "[::1]:1 --gtpath C:\\B --korva k --node /c --dosbox h:3 --gtpath C:",
       {"/a h:1 C:\\A", "/b ::1:1 C:\\B", "/c h:3 C:"}},
  };
  for (const auto& c : kCases) {
    BridgeOptions options;
    std::string problem;
    ASSERT_EQ(BridgeCommand::kRun,
              ReadBridgeCommand(Words(c.line), options, problem))
        << c.line << ": " << problem;
    std::vector<std::string> nodes;
    // Joins each node into one string in the table's form. The host has lost its brackets by now,
    // so "[::1]:1" shows as "::1:1".
    for (const NodeOptions& node : options.nodes)
      nodes.push_back(node.nodeDir + " " + node.dosboxHost + ":" +
                      node.dosboxPort + " " + node.gtPath);
    EXPECT_EQ(c.nodes, nodes) << c.line;
  }
  std::string line = "--listen 23";
  // Fills the command up to the limit. Each node gets a directory and a DOSBox port of its own,
  // since a repeat would be refused for that reason instead: node 0 is /n0 with h:1. The ports
  // start at i + 1 because --dosbox does not take port 0.
  for (std::size_t i = 0; i < kNodeMax; ++i) {
    std::string n = std::to_string(i);
    line += " --node /n" + n + " --dosbox h:" + std::to_string(i + 1) +
            " --gtpath C:\\N" + n;
  }
  BridgeOptions options;
  std::string problem;
  EXPECT_EQ(BridgeCommand::kRun,
            ReadBridgeCommand(Words(line), options, problem))
      << problem;
  // One node more than allowed. It also lacks --dosbox and --gtpath, so the message below shows
  // that the limit is reported ahead of missing options.
  EXPECT_EQ(BridgeCommand::kMistake,
            ReadBridgeCommand(Words(line + " --node /x"), options, problem));
  // The 64 is written out here, while the loop above uses kNodeMax: a new limit needs this text
  // changed too.
  EXPECT_EQ("--node /x: at most 64 nodes", problem);
}

// The first row pins the defaults: no UTF-8 listener, 2 calls per address and 10 connections a
// minute. The UTF-8 listener is split into host and port like --listen, and also takes port 0. In
// the last row a leading zero is accepted, "07" giving 7, and 1000 is the highest number allowed;
// 1001 is among the mistakes below.
TEST(BridgeCommand, Utf8ListenerAndLimits) {
  static const struct {
    std::string more;
    std::string utf8Host, utf8Port;
    std::size_t calls, connects;
  } kCases[] = {
      {"", "", "", 2, 10},
      {" --listen-utf8 2324", "", "2324", 2, 10},
      {" --listen-utf8 [::1]:0 --calls-per-address 1", "::1", "0", 1, 10},
      {" --connects-per-minute 1000 --calls-per-address 07", "", "", 7, 1000},
  };
  for (const auto& c : kCases) {
    std::string line = std::string("--listen 23") + kRequired + c.more;
    BridgeOptions options;
    std::string problem;
    ASSERT_EQ(BridgeCommand::kRun,
              ReadBridgeCommand(Words(line), options, problem))
        << line << ": " << problem;
    EXPECT_EQ(c.utf8Host, options.listenUtf8Host) << line;
    EXPECT_EQ(c.utf8Port, options.listenUtf8Port) << line;
    EXPECT_EQ(c.calls, options.callsPerAddress) << line;
    EXPECT_EQ(c.connects, options.connectsPerMinute) << line;
  }
}

// Messages count nodes from 1 and add the directory in parentheses. A node's option given before
// the first --node counts as that node's, so a second one after it is a repeat. In "--listen
// host::" the second colon belongs to the message. An IPv6 address needs its brackets, hence the
// refusal of "::1:23".
TEST(BridgeCommand, MistakesGetOneLine) {
  // `problem` need only be the start of the message, as in the row for "--connects-per-minute -1".
  // That row also shows that a word with a leading dash is taken as the value of the option before
  // it, not as an option.
  static const struct {
    std::string line;
    const char* problem;
  } kCases[] = {
      {kRequired, "missing --listen"},
      {"--listen 23 --node N --gtpath C:", "missing --dosbox for node 1 (N)"},
      {"--listen 23 --dosbox h:1 --gtpath C:", "missing --node"},
      {"--listen 23 --dosbox h:1 --node N", "missing --gtpath for node 1 (N)"},
      {std::string("--listen 23") + kRequired + " --node M --gtpath C:",
       "missing --dosbox for node 2 (M)"},
      {std::string("--listen 23") + kRequired + " --node M --dosbox h:2",
       "missing --gtpath for node 2 (M)"},
      {"--listen 23 --dosbox h:1 --node N --gtpath C: --dosbox h:2",
       "--dosbox given twice for node 1 (N)"},
      {"--listen 23 --gtpath C: --node N --gtpath D: --dosbox h:1",
       "--gtpath given twice for node 1 (N)"},
      {std::string("--listen 23") + kRequired +
           " --node /srv/bbs/GT/NODE1 --dosbox h:2 --gtpath C:",
       "--node /srv/bbs/GT/NODE1 given for node 1 and node 2"},
      {std::string("--listen 23") + kRequired +
           " --node M --dosbox 127.0.0.1:5000 --gtpath C:",
       "--dosbox 127.0.0.1:5000 given for node 1 (/srv/bbs/GT/NODE1) and "
       "node 2 (M)"},
      {std::string("--listen 23 --listen 24") + kRequired,
       "--listen given twice"},
      {std::string("--listen 23 --raw --raw") + kRequired, "--raw given twice"},
      {std::string("--listen 23 --verbose") + kRequired,
       "unknown option: --verbose"},
      {std::string("--listen 23 extra") + kRequired,
       "unexpected argument: extra"},
      {std::string(kRequired) + " --listen", "--listen needs a value"},
      {std::string("--listen 65536") + kRequired,
       "--listen 65536: [ADDR:]PORT expected"},
      {std::string("--listen host:") + kRequired,
       "--listen host:: [ADDR:]PORT expected"},
      {std::string("--listen ::1:23") + kRequired,
       "--listen ::1:23: [ADDR:]PORT expected"},
      {"--listen 23 --dosbox 5000 --node N --gtpath C:",
       "--dosbox 5000: HOST:PORT expected"},
      {"--listen 23 --dosbox h:0 --node N --gtpath C:",
       "--dosbox h:0: HOST:PORT expected"},
      {"--listen 23 --dosbox :5000 --node N --gtpath C:",
       "--dosbox :5000: HOST:PORT expected"},
      {"--listen 23 --dosbox h:x1 --node N --gtpath C:",
       "--dosbox h:x1: HOST:PORT expected"},
      {std::string("--listen 23 --listen-utf8 x:") + kRequired,
       "--listen-utf8 x:: [ADDR:]PORT expected"},
      {std::string("--listen 23 --listen-utf8 1 --listen-utf8 2") + kRequired,
       "--listen-utf8 given twice"},
      {std::string("--listen 23 --calls-per-address 0") + kRequired,
       "--calls-per-address 0: a number from 1 to 1000 expected"},
      {std::string("--listen 23 --connects-per-minute 1001") + kRequired,
       "--connects-per-minute 1001: a number from 1 to 1000 expected"},
      {std::string("--listen 23 --connects-per-minute -1") + kRequired,
       "--connects-per-minute -1: a number"},
      {std::string("--listen 23") + kRequired + " --calls-per-address",
       "--calls-per-address needs a value"},
  };
  for (const auto& c : kCases) {
    BridgeOptions options;
    std::string problem;
    EXPECT_EQ(BridgeCommand::kMistake,
              ReadBridgeCommand(Words(c.line), options, problem))
        << c.line;
    // Position 0 means the message begins with the expected text; a text found further on, or not
    // at all, fails.
    EXPECT_EQ(0u, problem.find(c.problem)) << c.line << ": " << problem;
    EXPECT_EQ(std::string::npos, problem.find('\n')) << c.line;
  }
}

// Help and version are answered when they are the first word, and what follows is not checked:
// "--bogus" after "--help" is no mistake. After "--listen 1", the same "--help" is one.
TEST(BridgeCommand, HelpAndVersionComeFirst) {
  BridgeOptions options;
  std::string problem;
  EXPECT_EQ(BridgeCommand::kHelp,
            ReadBridgeCommand({"--help", "--bogus"}, options, problem));
  EXPECT_EQ(BridgeCommand::kHelp, ReadBridgeCommand({"-h"}, options, problem));
  EXPECT_EQ(BridgeCommand::kVersion,
            ReadBridgeCommand({"--version", "x"}, options, problem));
  EXPECT_EQ(BridgeCommand::kMistake,
            ReadBridgeCommand({"--listen", "1", "--help"}, options, problem));
  EXPECT_STREQ("korva-bridge 2.2\n", kBridgeVersion);
  // ASCII, LF line ends, at most 79 columns and 40 lines.
  std::istringstream help(kBridgeHelp);
  int lines = 0;
  for (std::string line; std::getline(help, line); ++lines) {
    EXPECT_LE(line.size(), 79u) << line;
    // getline takes off only the LF, so a CR before it would turn up here as 13 and fail, as would
    // a tab. The unsigned type keeps bytes from 128 up from turning negative.
    for (unsigned char ch : line) EXPECT_TRUE(ch >= 32 && ch < 127) << line;
  }
  EXPECT_LE(lines, 40);
  EXPECT_NE(nullptr, std::strstr(kBridgeHelp, "See korva-bridge(1)."));
}

TEST(DoorEnvironment, SetsTheDoorsOwnAndKeepsTheRest) {
  // The names to be replaced stand among near misses. "gtPath" goes as GTPATH does, whatever its
  // case, but GTPATHS and KORVA_COM5 stay: the whole name has to match, and the ports end at 4.
  std::vector<std::string> own = {
      "PATH=/usr/bin",          "GTPATH=C:\\OLD",
      "gtPath=C:\\OLDER",       "KORVA_COM1=/dev/ttyS0",
      "KORVA_COM4=/dev/ttyS3",  "KORVA_COM5=x",
      "KORVA_DRIVE_C=/srv/bbs", "KORVA_drive_d=/srv/files",
      "KORVA_CHARSET=utf8",     "GTPATHS=kept"};
  // What is kept comes first in its old order, then GTPATH and the four ports. KORVA_COM2 and
  // KORVA_COM3 are set to "-" although the old environment had neither. Comparing the vectors
  // checks this order too, so a change of order in DoorEnvironment fails here.
  std::vector<std::string> want = {"PATH=/usr/bin",
                                   "KORVA_COM5=x",
                                   "KORVA_DRIVE_C=/srv/bbs",
                                   "KORVA_drive_d=/srv/files",
                                   "KORVA_CHARSET=utf8",
                                   "GTPATHS=kept",
                                   "GTPATH=C:\\GT\\NODE1",
                                   "KORVA_COM1=-",
                                   "KORVA_COM2=-",
                                   "KORVA_COM3=-",
                                   "KORVA_COM4=-"};
  EXPECT_EQ(want, DoorEnvironment(own, "C:\\GT\\NODE1"));
}

}  // namespace
