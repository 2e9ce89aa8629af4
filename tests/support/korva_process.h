// Runs the korva binary as a child process for end-to-end tests, and reads
// back its files and its screen capture.
#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A fresh directory under $TMPDIR (or /tmp). Throws std::runtime_error when it
// cannot be made. The test removes it with RemoveTree.
std::string MakeTempDir();

// Removes `path` and everything below it, making folders writable first so
// that a test's read-only folder goes too. Missing paths are no error.
void RemoveTree(const std::string& path);

// The whole file, or an empty string when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// True when `path` names anything, a dangling link excluded.
bool FileExists(const std::string& path);

// The names in folder `path`, sorted by byte, "." and ".." left out; empty when
// it does not exist. Throws std::runtime_error when it cannot be read.
std::vector<std::string> ListDir(const std::string& path);

struct KorvaCall {
  std::vector<std::string> args;  // argv[1] onward
  // Added to the environment, replacing an entry of the same name.
  std::vector<std::pair<std::string, std::string>> env;
  // Start from an empty environment plus PATH, not from the test's own.
  bool clearEnv = true;
  std::optional<std::string> stdinBytes;  // else stdin is /dev/null
  bool closeStdout = false;               // start with descriptor 1 closed
  std::string stdoutPath;  // when set, stdout goes to this file or device
  std::string stderrPath;  // when set, stderr goes there (`err` stays empty)
  int stderrFd = -1;       // when >= 0, given as stderr (`err` stays empty)
  std::string workDir;     // when set, the child starts there
  int stdinFd = -1;        // when >= 0, given as stdin, e.g. a pty's slave
  // When set, this terminal (a pty's slave) becomes the child's controlling
  // terminal, as a shell's terminal is.
  std::string controllingTerminal;
  bool consoleDefault = false;  // leave KORVA_CONSOLE unset
  // When >= 0, this end of a socket pair sends signalNumber at a moment the
  // test has seen (output read, a line made raw), never at a moment of the
  // clock: a byte written to the other end asks for the signal, and the call
  // answers on it with one byte, 's' once the signal is sent or 'e' when the
  // program had ended first. SignalAtOutput (support/signal_at_output.h)
  // drives it.
  int signalRequestFd = -1;
  int signalNumber = SIGINT;
  std::string program;  // empty: the korva binary under test
  // When set, the child may write files of at most this many bytes.
  std::optional<long> fileSizeLimit;
};

struct KorvaRun {
  int status = -1;  // exit status, -1 when ended by a signal
  bool signaled = false;
  int signal = 0;
  bool timedOut = false;  // killed after 30 s
  std::string out, err;
  std::string screen;  // the KORVA_SCREEN capture; empty when none was written
};

// Runs the program with `call.args` and waits for it, at most 30 s before it
// is killed (saying so on standard error). Unless the call sets them,
// KORVA_SCREEN names a fresh temporary file (read back into `screen`, then
// removed) and KORVA_CONSOLE is none unless `consoleDefault` asks for the
// default view. The child runs in its own session, so it has no controlling
// terminal unless the call names one. Throws std::runtime_error when the child
// cannot be started.
KorvaRun RunKorvaProcess(const KorvaCall& call);

// Screen captures: 4000 bytes of 80x25 (character, attribute) cells, row by
// row, then byte 26 and a 128-byte SAUCE record; the sizes are those of
// platform/pc/screen.h.

// The 80 characters of `row`, or fewer when the capture is short.
std::string ScreenRowText(const std::string& capture, int row);

// The attribute at (col, row); 0 outside the capture.
std::uint8_t ScreenAttr(const std::string& capture, int col, int row);

// 4000 bytes of blank cells on grey (32, 7), as the screen starts.
std::string BlankScreen();

// Stores `text` from (col, row) on with `attr`, running on into the next row
// as the screen memory does; cells past the last one are dropped.
void PutScreenText(std::string& screen, int col, int row, std::uint8_t attr,
                   std::string_view text);

// Empty when the first 4000 bytes of both agree; else a readable list of the
// differing cells (first 20) and the rows in which they lie.
std::string ScreenDiff(const std::string& want, const std::string& got);
