@ECHO OFF
REM KORVA.BAT: asks korva-bridge for the KORVA door and waits until it ends.
REM Called by the BBS as its door, with the node's folder as DOS names it:
REM   KORVA.BAT C:\GT\NODE1
REM korva-bridge watches that folder (its --node) for KORVA.REQ, serves the
REM caller with korva DOOR, and removes the file when the door ends.
IF "%1"=="" GOTO USAGE
ECHO door> %1\KORVA.REQ
:WAIT
REM DOSBox keeps a folder's listing until RESCAN reads it again.
RESCAN > NUL
IF EXIST %1\KORVA.REQ GOTO WAIT
GOTO END
:USAGE
ECHO usage: KORVA.BAT NODE-FOLDER, for example KORVA.BAT C:\GT\NODE1
:END
