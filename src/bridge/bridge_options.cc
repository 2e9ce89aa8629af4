/*
 * Turns the argument words into BridgeOptions in two stages. The loop in ReadBridgeCommand first
 * gathers the bridge's own values as raw text and fills a local list of nodes, and only then are
 * the listen addresses and limits parsed and the nodes checked as a whole. The first mistake met
 * ends the reading with one line in `problem`. An empty string stands for "not given" in the node
 * fields, and so empty values are turned away before they are stored.
 */
#include "bridge/bridge_options.h"

#include <string_view>
#include <utility>

#include "common/version.h"

// The 64 nodes and the defaults 2 and 10 are written out by hand here: they have to change
// together with kNodeMax and the initial values in BridgeOptions.
const char kBridgeHelp[] =
    "korva-bridge brings KORVA's door to the callers of a DOS BBS in DOSBox.\n"
    "\n"
    "Usage:\n"
    "  korva-bridge --listen [ADDR:]PORT [--listen-utf8 [ADDR:]PORT]\n"
    "               [--korva PATH] [--raw] [--calls-per-address N]\n"
    "               [--connects-per-minute N]\n"
    "               --node DIR --dosbox HOST:PORT --gtpath DOSPATH\n"
    "               [--node DIR --dosbox HOST:PORT --gtpath DOSPATH]...\n"
    "  korva-bridge --help | -h | --version\n"
    "\n"
    "  --listen [ADDR:]PORT  where callers connect (no ADDR: every address,\n"
    "                        IPv6 and IPv4)\n"
    "  --listen-utf8 [ADDR:]PORT  where callers with UTF-8 terminals connect:\n"
    "                        the call's code page 437 is converted both ways\n"
    "  --korva PATH          the korva program (default: korva on PATH)\n"
    "  --raw                 callers are not telnet clients: no telnet "
    "server,\n"
    "                        bytes go both ways as they are\n"
    "  --calls-per-address N    calls at once from one address (default 2)\n"
    "  --connects-per-minute N  connections from one address in a minute\n"
    "                        (default 10); over either, one line and a close\n"
    "\n"
    "Each --node starts a node (at most 64), with the --dosbox and --gtpath\n"
    "after it:\n"
    "  --node DIR            the node's host folder, watched for KORVA.REQ\n"
    "  --dosbox HOST:PORT    the node's modem in DOSBox: serial1=modem\n"
    "                        listenport:PORT (DOSBox's nullmodem cannot\n"
    "                        carry calls: it raises no carrier detect)\n"
    "  --gtpath DOSPATH      GTPATH for korva DOOR: that folder as DOS names "
    "it\n"
    "\n"
    "A caller gets the first free node whose DOSBox answers, the call on its\n"
    "modem relayed until the BBS runs KORVA.BAT DOSDIR [SWITCHES], making\n"
    "KORVA.REQ in DIR: korva DOOR then serves the caller with the switches\n"
    "it takes (/LN:, /EX:, /NT, /NF), and KORVA.REQ goes when it ends.\n"
    "\n"
    "korva DOOR gets this environment with GTPATH from the node's --gtpath\n"
    "and KORVA_COM1 to KORVA_COM4 set to -; KORVA_DRIVE_X (host folder of\n"
    "drive X:) and the other KORVA_ settings are passed on as they are.\n"
    "\n"
    "Exit status: 0 after SIGTERM, SIGINT or SIGHUP; 1 when it cannot start.\n"
    "See korva-bridge(1).\n";

// KORVA_VERSION has to be a string literal, since it is joined to its neighbours at compile time.
const char kBridgeVersion[] = "korva-bridge " KORVA_VERSION "\n";

namespace {

// The cap of five characters comes before the arithmetic, so `value` reaches 99999 at most and
// cannot overflow. "65536" passes the cap and fails the range; "00080" passes as 80. The text
// itself is kept as typed.
bool IsPort(std::string_view text, bool zeroAllowed) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + static_cast<unsigned>(ch - '0');
  }
  return value <= 65535 && (zeroAllowed || value > 0);
}

// The per-address limits: a few callers, never none, never a table's worth.
constexpr std::size_t kLimitMax = 1000;

// Writes `value` only on success, so a default already in it survives a refusal. Four digits are
// let through to allow 1000 itself: "1001" then fails the range, and "0010" reads as 10.
bool IsLimit(std::string_view text, std::size_t& value) {
  if (text.empty() || text.size() > 4) return false;
  std::size_t number = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    number = number * 10 + static_cast<std::size_t>(ch - '0');
  }
  if (number < 1 || number > kLimitMax) return false;
  value = number;
  return true;
}

// Splits "HOST:PORT", "[V6]:PORT" and, where `portAlone`, "PORT".
bool SplitHostPort(const std::string& text, bool portAlone, std::string& host,
                   std::string& port) {
  // For "[::1]:23" the bracket closes at index 4, so the host is the 3 characters from index 1,
  // "::1", and the port starts at index 6, "23". "[::1]" alone fails, having no colon after the
  // bracket. An empty port, as in "[::1]:", passes here and is left to IsPort.
  if (!text.empty() && text[0] == '[') {
    std::size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() ||
        text[close + 1] != ':') {
      return false;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    return !host.empty();
  }
  // Without a colon the whole text is the port, which only the listen options accept. With one,
  // the host must not be empty: ":23" is refused, even for --listen.
  std::size_t colon = text.find(':');
  if (colon == std::string::npos) {
    host.clear();
    port = text;
    return portAlone;
  }
  // A bare IPv6 address would be read as its own port.
  if (text.find(':', colon + 1) != std::string::npos) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  return !host.empty();
}

// What one word of a node's options says: false after one line in
// `problem`.
bool ReadNodeValue(const std::string& option, const std::string& value,
                   std::size_t index, NodeOptions& node, std::string& problem) {
  // The caller handles --node itself, so whatever is not --gtpath here is --dosbox.
  if (option == "--gtpath") {
    if (!node.gtPath.empty()) {
      problem = "--gtpath given twice for " + NodeName(index, node);
      return false;
    }
    node.gtPath = value;
    return true;
  }
  if (!node.dosboxPort.empty()) {
    problem = "--dosbox given twice for " + NodeName(index, node);
    return false;
  }
  if (!SplitHostPort(value, false, node.dosboxHost, node.dosboxPort) ||
      !IsPort(node.dosboxPort, false)) {
    // SplitHostPort may have stored a port before the value was refused; clearing it keeps an
    // empty dosboxPort meaning that no --dosbox was accepted.
    node.dosboxPort.clear();
    problem = "--dosbox " + value +
              ": HOST:PORT expected, PORT from 1 to 65535 (an IPv6 HOST in "
              "brackets)";
    return false;
  }
  return true;
}

// Each node has its folder, its DOSBox and its GTPATH, and shares neither
// folder nor DOSBox with another.
bool CheckNodes(const std::vector<NodeOptions>& nodes, std::string& problem) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const NodeOptions& node = nodes[i];
    // Only the first of the missing options is named, --dosbox before --node before --gtpath. Only
    // the first node can lack a folder, since each later one is created by its --node.
    const char* missing = node.dosboxPort.empty() ? "--dosbox"
                          : node.nodeDir.empty()  ? "--node"
                          : node.gtPath.empty()   ? "--gtpath"
                                                  : nullptr;
    if (missing != nullptr) {
      problem = std::string("missing ") + missing;
      if (!node.nodeDir.empty()) problem += " for " + NodeName(i, node);
      return false;
    }
    // Looking back at earlier nodes only compares each pair once, at most 2016 pairs for 64 nodes,
    // and each earlier node is already known to be complete. Folders and hosts are compared as the
    // text given.
    for (std::size_t j = 0; j < i; ++j) {
      const NodeOptions& earlier = nodes[j];
      if (earlier.nodeDir == node.nodeDir) {
        problem = "--node " + node.nodeDir + " given for node " +
                  std::to_string(j + 1) + " and node " + std::to_string(i + 1);
        return false;
      }
      if (earlier.dosboxHost == node.dosboxHost &&
          earlier.dosboxPort == node.dosboxPort) {
        problem = "--dosbox " + node.dosboxHost + ":" + node.dosboxPort +
                  " given for " + NodeName(j, earlier) + " and " +
                  NodeName(i, node);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

std::string NodeName(std::size_t index, const NodeOptions& node) {
  std::string name = "node " + std::to_string(index + 1);
  if (!node.nodeDir.empty()) name += " (" + node.nodeDir + ")";
  return name;
}

BridgeCommand ReadBridgeCommand(const std::vector<std::string>& args,
                                BridgeOptions& options, std::string& problem) {
  // Only the first word can ask for help or the version: "--raw --help" ends as "unknown option:
  // --help".
  if (!args.empty()) {
    if (args[0] == "--help" || args[0] == "-h") return BridgeCommand::kHelp;
    if (args[0] == "--version") return BridgeCommand::kVersion;
  }
  // The code after the loop picks these entries by index: 0 is --listen, 1 --korva, 2
  // --listen-utf8, and 3 and 4 the two limits. Reordering them means changing those indexes too.
  struct Valued {
    const char* name;
    std::string value;
    bool seen = false;
  } valued[] = {{"--listen", ""},
                {"--korva", ""},
                {"--listen-utf8", ""},
                {"--calls-per-address", ""},
                {"--connects-per-minute", ""}};
  bool rawSeen = false;
  // Options before the first --node are the first node's.
  std::vector<NodeOptions> nodes(1);
  // The list starts with one node, so the first --node names that one and only later ones append.
  // "--dosbox a:1 --node d1 --node d2" thus gives two nodes, the first holding a:1.
  bool nodeSeen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--raw") {
      if (rawSeen) {
        problem = "--raw given twice";
        return BridgeCommand::kMistake;
      }
      rawSeen = true;
      continue;
    }
    bool nodeOption =
        word == "--node" || word == "--dosbox" || word == "--gtpath";
    Valued* option = nullptr;
    for (Valued& candidate : valued)
      if (word == candidate.name) option = &candidate;
    // A lone "-" is reported as an argument, not as an option, because an option needs something
    // after the dash.
    if (option == nullptr && !nodeOption) {
      problem = (word.size() > 1 && word[0] == '-' ? "unknown option: "
                                                   : "unexpected argument: ") +
                word;
      return BridgeCommand::kMistake;
    }
    // Checked before the value is looked at, so a repeated option is reported as such even when it
    // is the last word.
    if (option != nullptr && option->seen) {
      problem = word + " given twice";
      return BridgeCommand::kMistake;
    }
    // The next word is the value whatever it looks like: "--korva --raw" makes "--raw" the
    // program's path and does not switch on raw mode.
    if (i + 1 == args.size() || args[i + 1].empty()) {
      problem = word + " needs a value";
      return BridgeCommand::kMistake;
    }
    // Stepping `i` here keeps the loop from reading the value as an option of its own.
    const std::string& value = args[++i];
    if (option != nullptr) {
      option->seen = true;
      option->value = value;
    } else if (word == "--node") {
      if (nodeSeen) {
        // Reached from the second --node on, so the 65th is the one refused.
        if (nodes.size() == kNodeMax) {
          problem = "--node " + value + ": at most " +
                    std::to_string(kNodeMax) + " nodes";
          return BridgeCommand::kMistake;
        }
        nodes.emplace_back();
      }
      nodeSeen = true;
      nodes.back().nodeDir = value;
    } else if (!ReadNodeValue(word, value, nodes.size() - 1, nodes.back(),
                              problem)) {
      return BridgeCommand::kMistake;
    }
  }
  if (!valued[0].seen) {
    problem = "missing --listen";
    return BridgeCommand::kMistake;
  }
  // Runs before anything is written to `options`. A mistake found further down can leave some
  // listen fields or a limit already set, so the caller should use `options` only after kRun.
  if (!CheckNodes(nodes, problem)) return BridgeCommand::kMistake;
  // Port 0 is allowed for listening, unlike for --dosbox, where there must be a real port to
  // connect to.
  if (!SplitHostPort(valued[0].value, true, options.listenHost,
                     options.listenPort) ||
      !IsPort(options.listenPort, true)) {
    problem = "--listen " + valued[0].value +
              ": [ADDR:]PORT expected, PORT from 0 to 65535 (an IPv6 ADDR in "
              "brackets)";
    return BridgeCommand::kMistake;
  }
  // When the option is not given its fields are left alone, and their empty port is what says
  // there is no such listener.
  if (valued[2].seen &&
      (!SplitHostPort(valued[2].value, true, options.listenUtf8Host,
                      options.listenUtf8Port) ||
       !IsPort(options.listenUtf8Port, true))) {
    problem = "--listen-utf8 " + valued[2].value +
              ": [ADDR:]PORT expected, PORT from 0 to 65535 (an IPv6 ADDR in "
              "brackets)";
    return BridgeCommand::kMistake;
  }
  // `value` refers straight into `options`: a limit that was not given keeps the default it came
  // with.
  for (int limit = 3; limit < 5; ++limit) {
    std::size_t& value =
        limit == 3 ? options.callsPerAddress : options.connectsPerMinute;
    if (valued[limit].seen && !IsLimit(valued[limit].value, value)) {
      problem = std::string(valued[limit].name) + " " + valued[limit].value +
                ": a number from 1 to " + std::to_string(kLimitMax) +
                " expected";
      return BridgeCommand::kMistake;
    }
  }
  // `nodes` is moved from here, so nothing after this may read it.
  options.nodes = std::move(nodes);
  if (valued[1].seen) options.korva = valued[1].value;
  options.raw = rawSeen;
  return BridgeCommand::kRun;
}
