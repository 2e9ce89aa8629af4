// korva-bridge: KORVA's door for a DOS BBS inside DOSBox.

#include <cstdio>
#include <string>
#include <vector>

#include "bridge/bridge_line.h"
#include "bridge/bridge_options.h"
#include "bridge/node_bridge.h"
#include "platform/posix/standard_descriptors.h"

// Only kRun gets past the switch to the bridge itself; the other commands print their text and
// return from inside it.
int main(int argc, char** argv) {
  HoldStandardDescriptors();
  std::vector<std::string> args(argv + 1, argv + argc);
  BridgeOptions options;
  std::string problem;
  switch (ReadBridgeCommand(args, options, problem)) {
    case BridgeCommand::kHelp:
      // The comparison is the exit status: 0 when the text went out, 1 when writing failed. The
      // flush is part of it because buffered output may fail only then.
      return std::fputs(kBridgeHelp, stdout) < 0 || std::fflush(stdout) != 0;
    case BridgeCommand::kVersion:
      return std::fputs(kBridgeVersion, stdout) < 0 || std::fflush(stdout) != 0;
    case BridgeCommand::kMistake:
      WriteBridgeLine(problem + " (korva-bridge --help shows the usage)");
      return 1;
    case BridgeCommand::kRun:
      break;
  }
  return RunBridge(options);
}
