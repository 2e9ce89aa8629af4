// The telnet side of a door run, through libtelnet: telnet commands taken
// out of what the caller sends, and byte 255 doubled in what goes back.
#pragma once

#include <string>
#include <string_view>

struct telnet_t;

// Keeps what a sequence split across reads has shown so far. Negotiations
// are taken out and never answered: the BBS, not the door, speaks telnet
// with the caller.
struct TelnetFilter {
  telnet_t* telnet = nullptr;
  // Where libtelnet's events put their bytes during one call, else null.
  std::string* received = nullptr;
  std::string* sent = nullptr;
};

// Starts a filter with nothing seen. Throws std::bad_alloc when libtelnet
// cannot allocate.
void StartTelnetFilter(TelnetFilter& filter);

// Frees what StartTelnetFilter took; a filter not started is left alone.
void EndTelnetFilter(TelnetFilter& filter);

// Appends the caller's `bytes` to `data` without telnet commands and with
// IAC IAC as one 255.
void TakeTelnetInput(TelnetFilter& filter, std::string_view bytes,
                     std::string& data);

// Appends `bytes` to `wire` as telnet sends data: every 255 doubled.
void EscapeTelnetOutput(TelnetFilter& filter, std::string_view bytes,
                        std::string& wire);
