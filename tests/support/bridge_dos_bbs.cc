#include "support/bridge_dos_bbs.h"

#include "hostgen.h"
#include "support/dosbox.h"
#include "support/korva_process.h"

void InstallDosBbs(const std::string& drive, std::string_view switches) {
  const std::string examples =
      std::string(KORVA_SOURCE_DIR) + "/examples/dosbox/";
  WriteBytes(drive + "/KORVA.BAT", ReadFileBytes(examples + "KORVA.BAT"));
  WriteBytes(drive + "/KORVAWT.COM", ReadFileBytes(KORVA_DOS_WAIT));
#ifdef KORVA_DOS_BBS
  WriteBytes(drive + "/BBS.COM", ReadFileBytes(KORVA_DOS_BBS));
#endif
  std::string door = "CALL C:\\KORVA.BAT C:\\GT\\NODE1";
  if (!switches.empty()) door += " " + std::string(switches);
  WriteBytes(drive + "/BBS.BAT",
             "@ECHO OFF\r\n"
             "BBS\r\n"
             ":LOOP\r\n"
             "IF NOT ERRORLEVEL 1 GOTO END\r\n" +
                 door +
                 "\r\n"
                 "BBS R\r\n"
                 "GOTO LOOP\r\n"
                 ":END\r\n");
}

Background StartDosBbs(const std::string& dir, const std::string& drive,
                       int modemPort) {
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
                 "call BBS.BAT\n"
                 "exit\n");
  return StartBackground(kDosbox, {"-conf", dir + "/dosbox.conf"},
                         DosboxEnvironment(dir));
}
