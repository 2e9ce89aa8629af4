#include "bridge/caller_codec.h"

// libtelnet's header needs size_t declared before it.
#include <libtelnet.h>

#include <cstddef>
#include <new>

namespace {

constexpr unsigned char kIac = 255;

// What the bridge serves: it echoes (the BBS does, through it) and
// suppresses go-ahead, and sends and takes BINARY. Anything else asked for
// is refused, a timing mark (DO TM) with WONT TM.
constexpr telnet_telopt_t kServed[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0}};

void TakeData(CallerCodec& codec, const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    char ch = bytes[i];
    if (codec.afterCr) {
      codec.afterCr = false;
      if (ch == '\n' || ch == '\0') continue;
    }
    *codec.data += ch;
    codec.afterCr = ch == '\r' && !codec.callerBinary;
  }
}

// libtelnet's event handler, its interface: bytes go where the running call
// asked for them.
void OnTelnetEvent(telnet_t*, telnet_event_t* event, void* user) {
  auto& codec = *static_cast<CallerCodec*>(user);
  switch (event->type) {
    case TELNET_EV_DATA:
      if (codec.data != nullptr)
        TakeData(codec, event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      if (codec.reply != nullptr)
        codec.reply->append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_IAC:
      // Interrupt and break are the caller's Ctrl-C, to the BBS and the
      // door alike; other bare commands mean nothing to them.
      if ((event->iac.cmd == TELNET_IP || event->iac.cmd == TELNET_BREAK) &&
          codec.data != nullptr)
        TakeData(codec, "\x03", 1);
      break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
      if (event->neg.telopt == TELNET_TELOPT_BINARY)
        codec.callerBinary = event->type == TELNET_EV_WILL;
      break;
    default:
      break;
  }
}

// A command after IAC (`ch`): sub-negotiations start skipping, the rest
// go on to libtelnet with their IAC.
void TakeCommand(CallerCodec& codec, unsigned char ch, std::string& forward) {
  if (ch == TELNET_SB) {
    codec.input = TelnetInput::kSub;
    return;
  }
  forward += static_cast<char>(kIac);
  forward += static_cast<char>(ch);
  codec.input = ch >= TELNET_WILL && ch <= TELNET_DONT ? TelnetInput::kOption
                                                       : TelnetInput::kData;
}

// The caller's bytes without sub-negotiations, skipped as they come and
// never kept: the skipping holds nothing however long one runs.
std::string WithoutSubNegotiations(CallerCodec& codec, std::string_view bytes) {
  std::string forward;
  forward.reserve(bytes.size() + 1);
  for (char byte : bytes) {
    auto ch = static_cast<unsigned char>(byte);
    switch (codec.input) {
      case TelnetInput::kData:
        if (ch == kIac)
          codec.input = TelnetInput::kCommand;
        else
          forward += byte;
        break;
      case TelnetInput::kCommand:
        TakeCommand(codec, ch, forward);
        break;
      case TelnetInput::kOption:
        forward += byte;
        codec.input = TelnetInput::kData;
        break;
      case TelnetInput::kSub:
        if (ch == kIac) codec.input = TelnetInput::kSubCommand;
        break;
      case TelnetInput::kSubCommand:
        if (ch == TELNET_SE)
          codec.input = TelnetInput::kData;
        else if (ch == kIac)
          codec.input = TelnetInput::kSub;
        else  // a command cuts the sub-negotiation short
          TakeCommand(codec, ch, forward);
        break;
    }
  }
  return forward;
}

}  // namespace

void StartCallerCodec(CallerCodec& codec, CallerCodecKind kind,
                      std::string& toCaller, CallerCharset charset) {
  codec = CallerCodec();
  codec.kind = kind;
  codec.charset = charset;
  if (kind == CallerCodecKind::kRaw) return;
  codec.telnet = telnet_init(kServed, OnTelnetEvent, 0, &codec);
  if (codec.telnet == nullptr) throw std::bad_alloc();
  codec.reply = &toCaller;
  // As Debian's telnetd: a stock client goes to character mode and leaves
  // the echo to the BBS.
  telnet_negotiate(codec.telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(codec.telnet, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(codec.telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(codec.telnet, TELNET_DO, TELNET_TELOPT_BINARY);
  codec.reply = nullptr;
}

void EndCallerCodec(CallerCodec& codec) {
  if (codec.telnet != nullptr) telnet_free(codec.telnet);
  codec = CallerCodec();
}

void DecodeCaller(CallerCodec& codec, std::string_view bytes, std::string& data,
                  std::string& reply) {
  // Telnet's commands come out first; what is left is the terminal's text.
  const bool utf8 = codec.charset == CallerCharset::kUtf8;
  std::string text;
  std::string& taken = utf8 ? text : data;
  if (codec.kind == CallerCodecKind::kRaw) {
    taken += bytes;
  } else {
    std::string forward = WithoutSubNegotiations(codec, bytes);
    codec.data = &taken;
    codec.reply = &reply;
    telnet_recv(codec.telnet, forward.data(), forward.size());
    codec.data = nullptr;
    codec.reply = nullptr;
  }
  if (utf8) DecodeUtf8FromCaller(codec.utf8, text, data);
}

void EncodeForCaller(CallerCodec& codec, std::string_view bytes,
                     std::string& wire) {
  std::string text;
  if (codec.charset == CallerCharset::kUtf8) {
    EncodeUtf8ForCaller(codec.utf8, bytes, text);
    bytes = text;
  }
  if (codec.kind == CallerCodecKind::kRaw) {
    wire += bytes;
    return;
  }
  codec.reply = &wire;
  telnet_send(codec.telnet, bytes.data(), bytes.size());
  codec.reply = nullptr;
}
