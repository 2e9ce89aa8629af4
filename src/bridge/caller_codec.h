// The caller's side of a call, as one codec every byte goes through: what
// the caller sends becomes what the BBS or the door reads, and what they
// write becomes what the caller is sent. Raw passes bytes as they are;
// telnet is a server for the whole call (through libtelnet): it offers
// ECHO, SGA and BINARY at the start, answers each request once, refuses
// what it does not serve, drops sub-negotiations, and keeps every telnet
// command from the BBS and the door. Either may carry the call for a UTF-8
// terminal: code page 437 from the BBS and the door becomes UTF-8, and the
// caller's UTF-8 becomes code page 437.
#pragma once

#include <string>
#include <string_view>

#include "bridge/utf8_caller.h"

struct telnet_t;

enum class CallerCodecKind { kRaw, kTelnet };

// The caller's terminal: code page 437 as the BBS's, or UTF-8.
enum class CallerCharset { kCp437, kUtf8 };

// Where a sub-negotiation or a command split across reads has got to.
// Sub-negotiations never reach libtelnet: none is asked for, and one of
// them (COMPRESS2) would make it inflate the rest of the call.
enum class TelnetInput { kData, kCommand, kOption, kSub, kSubCommand };

struct CallerCodec {
  CallerCodecKind kind = CallerCodecKind::kRaw;
  CallerCharset charset = CallerCharset::kCp437;
  Utf8Caller utf8;  // used with kUtf8
  telnet_t* telnet = nullptr;
  TelnetInput input = TelnetInput::kData;
  // The caller agreed to send in BINARY: its CR comes alone.
  bool callerBinary = false;
  // The last byte to the BBS was a CR outside BINARY: a LF or NUL after it
  // is the rest of that line end.
  bool afterCr = false;
  // Where libtelnet's events put their bytes during one call, else null.
  std::string* data = nullptr;
  std::string* reply = nullptr;
};

// Starts the codec for a new caller; telnet's offers go to `toCaller`.
// Throws std::bad_alloc when libtelnet cannot allocate.
void StartCallerCodec(CallerCodec& codec, CallerCodecKind kind,
                      std::string& toCaller,
                      CallerCharset charset = CallerCharset::kCp437);

// Frees what StartCallerCodec took; a codec not started is left alone.
void EndCallerCodec(CallerCodec& codec);

// Takes what the caller sent: what the BBS or the door reads is appended to
// `data` (at most bytes.size() bytes), answers to the caller to `reply` (at
// most 3 bytes for each of `bytes`, and only for requests).
void DecodeCaller(CallerCodec& codec, std::string_view bytes, std::string& data,
                  std::string& reply);

// Appends `bytes` from the BBS or the door to `wire` as the caller is sent
// them: at most twice as many (telnet doubles byte 255), or with UTF-8 at
// most three times as many (UTF-8 has no byte 255 to double).
void EncodeForCaller(CallerCodec& codec, std::string_view bytes,
                     std::string& wire);
