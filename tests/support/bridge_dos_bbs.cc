/*
 * Lays out a DOS drive on which a small BBS and the korva door take turns, and runs it in DOSBox.
 * InstallDosBbs writes the programs and one node's batch file; StartDosBbs then writes a DOSBox
 * configuration that mounts the drive and calls that batch file. Both must be given the same node,
 * since the batch file's name is derived from it.
 */
#include "support/bridge_dos_bbs.h"

#include "hostgen.h"
#include "support/dosbox.h"
#include "support/korva_process.h"

namespace {

std::string BatchName(int node) {
  return node == 0 ? "BBS.BAT" : "BBS" + std::to_string(node) + ".BAT";
}

}  // namespace

void InstallDosBbs(const std::string& drive, std::string_view switches,
                   int node) {
  const std::string examples =
      std::string(KORVA_SOURCE_DIR) + "/examples/dosbox/";
  WriteBytes(drive + "/KORVA.BAT", ReadFileBytes(examples + "KORVA.BAT"));
  WriteBytes(drive + "/KORVAWT.COM", ReadFileBytes(KORVA_DOS_WAIT));
#ifdef KORVA_DOS_BBS
  WriteBytes(drive + "/BBS.COM", ReadFileBytes(KORVA_DOS_BBS));
#endif
  // Node 0 is the single-node setup: its batch file is BBS.BAT, yet its door folder is NODE1.
  std::string folder = "C:\\GT\\NODE" + std::to_string(node == 0 ? 1 : node);
  std::string door = "CALL C:\\KORVA.BAT " + folder;
  if (!switches.empty()) door += " " + std::string(switches);
  // A node's BBS works in its own folder, KORVA.BAT's helper on the PATH.
  std::string setUp, bbs = "BBS";
  if (node != 0) {
    setUp = "PATH C:\\;Z:\\\r\nCD " + folder.substr(2) + "\r\n";
    bbs = "C:\\BBS.COM " + std::to_string(node);
  }
  // IF ERRORLEVEL 1 holds for 1 and above, so an exit code of 0 from the BBS leaves the loop, and
  // any higher one calls the door and then starts the BBS again with R. CALL is needed to come
  // back from KORVA.BAT.
  WriteBytes(drive + "/" + BatchName(node),
             "@ECHO OFF\r\n" + setUp + bbs +
                 "\r\n"
                 ":LOOP\r\n"
                 "IF NOT ERRORLEVEL 1 GOTO END\r\n" +
                 door + "\r\n" + bbs +
                 " R\r\n"
                 "GOTO LOOP\r\n"
                 ":END\r\n");
}

Background StartDosBbs(const std::string& dir, const std::string& drive,
                       int modemPort, int node) {
  WriteBytes(dir + "/dosbox.conf",
             "[sdl]\noutput=surface\n"
             "[mixer]\nnosound=true\n"
             "[serial]\nserial1=modem listenport:" +
                 std::to_string(modemPort) +
                 "\n"
                 "[autoexec]\n"
                 "mount c \"" +
                 drive +
                 "\"\n"
                 "c:\n"
                 "call " +
                 BatchName(node) +
                 "\n"
                 "exit\n");
  return StartBackground(kDosbox, {"-conf", dir + "/dosbox.conf"},
                         DosboxEnvironment(dir));
}
