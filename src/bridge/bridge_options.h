// The command line of korva-bridge, its help and its version.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One node of the BBS: its folder and its DOSBox.
struct NodeOptions {
  std::string nodeDir;  // the node's host folder, watched for KORVA.REQ
  std::string dosboxHost, dosboxPort;
  std::string gtPath;  // GTPATH for korva DOOR: the same folder, DOS-named
};

// A BBS has a few nodes; a poll set and a log line of them stay small.
inline constexpr std::size_t kNodeMax = 64;

struct BridgeOptions {
  std::string listenHost;  // empty: every local address
  std::string listenPort;  // "0" takes a free port
  // Where UTF-8 callers connect; no such listener when the port is empty.
  std::string listenUtf8Host, listenUtf8Port;
  // In the order given: callers get the first free one.
  std::vector<NodeOptions> nodes;
  std::string korva = "korva";
  bool raw = false;                    // callers are not telnet clients
  std::size_t callsPerAddress = 2;     // calls at once from one address
  std::size_t connectsPerMinute = 10;  // new connections a minute, likewise
};

// How lines name the node at `index` (from 0): "node 2 (DIR)", or "node 2"
// while its folder is not yet given.
std::string NodeName(std::size_t index, const NodeOptions& node);

enum class BridgeCommand { kRun, kHelp, kVersion, kMistake };

// Reads argv[1] onward: argument 1 exactly --help, -h or --version asks for
// that (later words ignored); otherwise every option of the synopsis. The
// bridge's own options come at most once, anywhere; each --node starts a
// node, and the --dosbox and --gtpath after it are that node's (before the
// first --node, the first node's). kMistake leaves one line in `problem`.
BridgeCommand ReadBridgeCommand(const std::vector<std::string>& args,
                                BridgeOptions& options, std::string& problem);

// What --help prints: ASCII, LF line ends, at most 79 columns.
extern const char kBridgeHelp[];

// What --version prints.
extern const char kBridgeVersion[];
