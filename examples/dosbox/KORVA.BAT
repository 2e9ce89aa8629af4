@ECHO OFF
REM KORVA.BAT: asks korva-bridge for the KORVA door and waits until it ends.
REM Called by the BBS as its door, with the node's folder as DOS names it and
REM the switches for korva DOOR, if any:
REM   KORVA.BAT C:\GT\NODE1 /LN:15
REM KORVAWT.COM (in the current folder or on the PATH) writes KORVA.REQ in
REM that folder, which korva-bridge watches (its --node). The bridge marks
REM that it took the request, serves the caller with korva DOOR, and removes
REM KORVA.REQ when the door ends. When no bridge takes it within about ten
REM seconds, a line says so and the BBS goes on.
IF "%1"=="" GOTO USAGE
KORVAWT %1 %2 %3 %4 %5 %6 %7 %8 %9
IF ERRORLEVEL 3 GOTO USAGE
IF ERRORLEVEL 2 GOTO NOFILE
IF ERRORLEVEL 1 GOTO NOBRIDGE
GOTO END
:NOBRIDGE
ECHO KORVA: korva-bridge did not take the door request in %1; back to the BBS
GOTO END
:NOFILE
ECHO KORVA: cannot write %1\KORVA.REQ; back to the BBS
GOTO END
:USAGE
ECHO usage: KORVA.BAT NODE-FOLDER [SWITCHES], for example KORVA.BAT C:\GT\NODE1
:END
