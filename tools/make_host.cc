// korva-make-host: writes a host directory (GT.CNF, GTUSER.BBS, USER.CTL)
// from a description file, or the largest host for benchmarks.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "hostgen.h"

namespace {

constexpr const char* kUsage =
    "usage: korva-make-host DESCRIPTION-FILE OUTDIR\n"
    "       korva-make-host --worst N OUTDIR\n";

// GT.CNF of the worst-case host: every colour key, no serial port, and the
// bulletins in the BULL folder of drive C, which the run maps to OUTDIR.
HostDescription WorstCaseHost(int count) {
  HostDescription host;
  host.configLines = {"CM 0",  "WF 14", "WB 1", "DU 15", "DV 0",
                      "HF 11", "HB 1",  "OF 9", "OB 0",  "DD C:\\BULL"};
  host.users = WorstCaseUsers(count);
  if (host.users.size() >= 2)
    host.callerLine = "  " + host.users[1].name + " 38400 ANSI";
  host.folders = {"BULL"};
  return host;
}

int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "korva-make-host: %s\n", message.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  HostDescription host;
  std::string outDir;
  if (argc == 4 && std::strcmp(argv[1], "--worst") == 0) {
    char* end = nullptr;
    long count = std::strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || count < 0 || count > 100000) {
      Fail(std::string("N must be a number from 0 to 100000, got \"") +
               argv[2] + "\"",
           2);
      std::fputs(kUsage, stderr);
      return 2;
    }
    host = WorstCaseHost(static_cast<int>(count));
    outDir = argv[3];
  } else if (argc == 3 && argv[1][0] != '-') {
    std::ifstream file(argv[1], std::ios::binary);
    if (!file)
      return Fail(
          std::string("cannot read ") + argv[1] + ": " + std::strerror(errno),
          2);
    std::string text((std::istreambuf_iterator<char>(file)),
                     std::istreambuf_iterator<char>());
    std::string error;
    if (!ParseHostDescription(text, host, error))
      return Fail(std::string(argv[1]) + ": " + error, 2);
    outDir = argv[2];
  } else {
    std::fputs(kUsage, stderr);
    return 2;
  }

  std::string error;
  if (!WriteHostDirectory(host, outDir, error)) return Fail(error, 1);
  return 0;
}
