// A door for korva-bridge tests that holds korva back until the test lets
// it go: writes its process id to $KORVA_HELD_DOOR_PIDFILE, sends "DOOR
// READY" and a line end to the caller, waits until its standard input has
// a byte or has ended (the caller typed, or hung up), then becomes
// $KORVA_HELD_DOOR_KORVA with its own arguments, the same process.

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int, char** argv) {
  const char* korva = std::getenv("KORVA_HELD_DOOR_KORVA");
  const char* pidFile = std::getenv("KORVA_HELD_DOOR_PIDFILE");
  if (korva == nullptr) return 126;
  if (pidFile != nullptr) {
    if (FILE* file = std::fopen(pidFile, "w")) {
      std::fprintf(file, "%d\n", static_cast<int>(getpid()));
      std::fclose(file);
    }
  }
  static const char kReady[] = "DOOR READY\r\n";
  if (write(1, kReady, sizeof kReady - 1) != sizeof kReady - 1) return 125;
  pollfd input = {};
  input.fd = 0;
  input.events = POLLIN;
  while (poll(&input, 1, -1) < 0) {
  }
  argv[0] = const_cast<char*>(korva);
  execv(korva, argv);
  return 127;
}
