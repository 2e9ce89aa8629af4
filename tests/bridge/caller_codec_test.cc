// The caller's codec: the telnet server's offers and answers, what the BBS
// and the door get of the caller's bytes however the reads split them,
// sub-negotiations dropped whatever they hold, and byte 255 doubled for
// the caller; raw passes everything as it is.
#include "bridge/caller_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The bridge's offers at connect: WILL ECHO, WILL SGA, WILL BINARY and
// DO BINARY.
const std::string kOffers("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00",
                          12);

// Each byte becomes two digits and a space, so 0xFF prints as "FF " and a zero byte as "00 ",
// which keeps failed comparisons readable. The loop variable is unsigned because a plain char of
// 128 or more may be negative, and the shift would then index outside the digits.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char ch : bytes) {
    text += kDigits[ch >> 4];
    text += kDigits[ch & 15];
    text += ' ';
  }
  return text;
}

// Both strings grow over all reads of a case: `data` is what goes on to the BBS or door, `reply`
// what goes back to the caller.
struct Decoded {
  std::string data, reply;
};

// What the BBS and the caller get when the caller's bytes arrive in
// `reads`, after the offers.
Decoded Decode(const std::vector<std::string>& reads,
               CallerCodecKind kind = CallerCodecKind::kTelnet) {
  CallerCodec codec;
  std::string offers;
  // The opening offers go into a string of their own, so `reply` holds only what the caller's
  // bytes provoked.
  StartCallerCodec(codec, kind, offers);
  Decoded got;
  // One codec serves all the reads and the output strings are never cleared between them, so a
  // command begun in one read can end in the next.
  for (const std::string& read : reads)
    DecodeCaller(codec, read, got.data, got.reply);
  EndCallerCodec(codec);
  return got;
}

std::vector<std::string> OneByteEach(const std::string& input) {
  std::vector<std::string> bytes;
  // Building each string from a count and a char keeps a zero byte as a read of length one;
  // converting from a char pointer would make it empty.
  for (char ch : input) bytes.emplace_back(1, ch);
  return bytes;
}

TEST(CallerCodec, OffersAtTheStartAndRawOffersNothing) {
  CallerCodec codec;
  // Text already in the string shows that the offers are appended and do not replace what waits to
  // be sent.
  std::string toCaller = "before";
  StartCallerCodec(codec, CallerCodecKind::kTelnet, toCaller);
  EndCallerCodec(codec);
  EXPECT_EQ(Hex("before" + kOffers), Hex(toCaller));
  // Emptied so that anything raw mode adds would show. The same codec object is started again
  // here, after its end, as the other kind.
  toCaller.clear();
  StartCallerCodec(codec, CallerCodecKind::kRaw, toCaller);
  EndCallerCodec(codec);
  EXPECT_EQ("", toCaller);
}

TEST(CallerCodec, TelnetTable) {
  // A count after a literal keeps the zero bytes inside it, which would otherwise end the string.
  // Some literals are broken in two because a hex escape takes every hex digit that follows:
  // "\xf4" joined to "b" would be read as one oversized escape.
  static const struct {
    const char* label;
    std::string input;
    std::string data, reply;
  } kCases[] = {
      {"plain bytes", "abc\x0b", "abc\x0b", ""},
      {"IAC IAC is one 255", std::string("a\xff\xff\xff\xff"), "a\xff\xff", ""},
      {"interrupt and break are Ctrl-C",
       std::string("a\xff\xf4"
                   "b\xff\xf3"),
       "a\x03"
       "b\x03",
       ""},
      {"bare commands go nowhere (NOP, AYT, DM, GA, AO, EC, EL)",
       std::string("\xff\xf1k\xff\xf6\xff\xf2\xff\xf9\xff\xf5\xff\xf7\xff\xf8"),
       "k", ""},
      {"Ctrl-C as a client sends it: IAC IP, IAC DO TM",
       std::string("\xff\xf4\xff\xfd\x06"), "\x03", "\xff\xfc\x06"},
      {"each timing mark answered once",
       std::string("\xff\xfd\x06x\xff\xfd\x06"), "x",
       "\xff\xfc\x06\xff\xfc\x06"},
      {"a client that agrees to every offer is not answered",
       std::string("\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00"), "", ""},
      {"a client that refuses every offer is not answered",
       std::string("\xff\xfe\x01\xff\xfe\x03\xff\xfe\x00\xff\xfc\x00"), "", ""},
      {"a change is answered once, a repeat not at all",
       std::string("\xff\xfd\x01\xff\xfd\x01\xff\xfe\x01\xff\xfe\x01"), "",
       "\xff\xfc\x01"},
      {"the client's own offers: SGA taken, the rest refused",
       std::string("\xff\xfb\x03\xff\xfb\x18\xff\xfb\x1f\xff\xfb\x22"
                   "\xff\xfd\x05\xff\xfd\x56"),
       "",
       "\xff\xfd\x03\xff\xfe\x18\xff\xfe\x1f\xff\xfe\x22\xff\xfc\x05"
       "\xff\xfc\x56"},
      {"option 255 is an option, not IAC", std::string("\xff\xfd\xffk"), "k",
       "\xff\xfc\xff"},
      {"window size sub-negotiation",
       std::string("\x03\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0\x0b", 11),
       "\x03\x0b", ""},
      {"terminal type with IAC IAC and IAC SE inside",
       std::string("\xff\xfa\x18\x00"
                   "AN\xff\xff\xf0SI\xff\xf0"
                   "k",
                   14),
       "k", ""},
      {"COMPRESS2 is dropped: what follows is not inflated",
       std::string("\xff\xfa\x56\xff\xf0x\x9c\xcb\xc8\x04\x00\x01;\x00\xd2",
                   15),
       std::string("x\x9c\xcb\xc8\x04\x00\x01;\x00\xd2", 10), ""},
      {"a command cuts a sub-negotiation short",
       std::string("\xff\xfa\x1f\x00\xff\xfd\x06k", 8), "k", "\xff\xfc\x06"},
      {"a sub-negotiation cut short by another",
       std::string("\xff\xfa\x1f\x00\xff\xfa\x18\x00\xff\xf0k", 11), "k", ""},
      {"a bare SE is nothing", std::string("k\xff\xf0"), "k", ""},
      {"CR LF and CR NUL are CR outside BINARY",
       std::string("a\r\nb\r\0c\r\r\nd\n\re", 14), "a\rb\rc\r\rd\n\re", ""},
      {"CR before a command, then its LF", std::string("\r\xff\xf1\n", 4), "\r",
       ""},
      {"in BINARY CR LF stays; out of it again, CR",
       std::string("\xff\xfb\x00\r\n\r\0\xff\xfc\x00\r\n", 12),
       std::string("\r\n\r\0\r", 5), std::string("\xff\xfe\x00", 3)},
  };
  for (const auto& c : kCases) {
    // First the whole input in one read, then one byte a read. Both must give the same data and
    // replies, so no row may depend on where a read ends.
    Decoded whole = Decode({c.input});
    EXPECT_EQ(Hex(c.data), Hex(whole.data)) << c.label;
    EXPECT_EQ(Hex(c.reply), Hex(whole.reply)) << c.label;
    // The same bytes one at a time, as a slow line delivers them.
    Decoded slow = Decode(OneByteEach(c.input));
    // Here IAC and its command byte always come in different reads, as do CR and the LF or NUL
    // after it, so the codec has to remember both between calls.
    EXPECT_EQ(Hex(c.data), Hex(slow.data)) << c.label << ", byte by byte";
    EXPECT_EQ(Hex(c.reply), Hex(slow.reply)) << c.label << ", byte by byte";
  }
}

TEST(CallerCodec, SequencesSplitAtEveryPlace) {
  const std::string input(
      "k\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0\xff\xf4\xff\xfd\x06\r\n\xff\xff",
      19);
  // Tries all 171 pairs of cuts in the 19 bytes. The first two reads always hold something; when
  // `second` is 19 the third is empty, which must change nothing.
  for (std::size_t cut = 1; cut < input.size(); ++cut) {
    for (std::size_t second = cut + 1; second <= input.size(); ++second) {
      Decoded got =
          Decode({input.substr(0, cut), input.substr(cut, second - cut),
                  input.substr(second)});
      // What remains is k, then 0x03 for IAC IP, CR without its LF, and one 255 for the doubled
      // one. The window size between k and IAC IP leaves no trace.
      EXPECT_EQ(Hex("k\x03\r\xff"), Hex(got.data))
          << "cut at " << cut << ", " << second;
      EXPECT_EQ(Hex("\xff\xfc\x06"), Hex(got.reply))
          << "cut at " << cut << ", " << second;
    }
  }
}

TEST(CallerCodec, LongSubNegotiationIsSkippedAsItComes) {
  // Far longer than any buffer of the bridge's, in reads as a socket
  // delivers them; nothing of it reaches the BBS or is answered.
  std::vector<std::string> reads = {std::string("a\xff\xfa\x18")};
  // 64 reads of 65536 bytes make 4 MiB without a single 255, so only the IAC SE pushed after them
  // can end the sub-negotiation.
  for (int i = 0; i < 64; ++i) reads.push_back(std::string(65536, 'x'));
  reads.push_back(
      std::string("\xff\xf0"
                  "b"));
  Decoded got = Decode(reads);
  // The a before and the b after are both there, so skipping starts and stops exactly at the
  // sub-negotiation's edges.
  EXPECT_EQ("ab", got.data);
  EXPECT_EQ("", got.reply);
}

// A client that answers every negotiation it gets, answers included, by
// agreeing or refusing: the bridge answers it with nothing after a few
// rounds, and the option states it ends in hold.
TEST(CallerCodec, ClientsThatAnswerEverythingSettle) {
  for (bool agrees : {true, false}) {
    SCOPED_TRACE(agrees ? "agrees" : "refuses");
    CallerCodec codec;
    std::string fromBridge;
    StartCallerCodec(codec, CallerCodecKind::kTelnet, fromBridge);
    // Its own opening, as inetutils-telnet's.
    std::string fromClient(
        "\xff\xfd\x03\xff\xfb\x18\xff\xfb\x1f\xff\xfb\x22\xff\xfd\x06");
    std::string data;
    int rounds = 0;
    // A round delivers what the client has to say and collects the bridge's answer. The loop ends
    // early only when neither side has anything left; the limit of 10 stops a pair that would
    // answer each other forever.
    for (; rounds < 10 && !(fromBridge.empty() && fromClient.empty());
         ++rounds) {
      std::string answers;
      // Each negotiation is three bytes: IAC, verb, option. The 12 bytes of opening offers are
      // therefore read at 0, 3, 6 and 9.
      for (std::size_t at = 0; at + 2 < fromBridge.size(); at += 3) {
        auto verb = static_cast<unsigned char>(fromBridge[at + 1]);
        // WILL (0xfb) and WONT (0xfc) are answered with DO or DONT, the other two verbs with WILL
        // or WONT. Only WILL and DO can get a yes: an agreeing client turns FF FB 01 into FF FD
        // 01, but FF FE 18 into FF FC 18.
        bool willOrWont = verb == 0xfb || verb == 0xfc;
        bool yes = agrees && (verb == 0xfb || verb == 0xfd);
        answers += '\xff';
        answers += static_cast<char>(willOrWont ? (yes ? 0xfd : 0xfe)
                                                : (yes ? 0xfb : 0xfc));
        answers += fromBridge[at + 2];
      }
      // Cleared only after the answers are built from it, since DecodeCaller appends and old
      // offers would otherwise be answered again. The new answers wait for the next round, so the
      // client's own opening crosses the bridge's offers.
      fromBridge.clear();
      DecodeCaller(codec, fromClient, data, fromBridge);
      fromClient = answers;
    }
    EXPECT_LT(rounds, 10) << "still negotiating after 10 rounds";
    EXPECT_EQ("", data);
    // CR LF shows which state BINARY ended in: the agreeing client has switched it on, so both
    // bytes stay, while for the refusing one the LF is dropped.
    DecodeCaller(codec, "\r\n", data, fromBridge);
    EXPECT_EQ(agrees ? "\r\n" : "\r", data);
    EndCallerCodec(codec);
  }
}

TEST(CallerCodec, EncodesEveryByteValue) {
  std::string all, doubled;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int code = 0; code < 256; ++code) {
    all += static_cast<char>(code);
    doubled += static_cast<char>(code);
    if (code == 255) doubled += static_cast<char>(code);
  }
  for (CallerCodecKind kind :
       {CallerCodecKind::kTelnet, CallerCodecKind::kRaw}) {
    CallerCodec codec;
    std::string offers, wire;
    StartCallerCodec(codec, kind, offers);
    EncodeForCaller(codec, all, wire);
    // A second call that begins with 255, right after a first that ended with one, must double its
    // own byte and not pair it with the last. Telnet's wire is then 257 + 2 = 259 bytes, raw's 256
    // + 1 = 257.
    EncodeForCaller(codec, "\xff", wire);
    EndCallerCodec(codec);
    bool raw = kind == CallerCodecKind::kRaw;
    EXPECT_EQ(Hex(raw ? all + "\xff" : doubled + "\xff\xff"), Hex(wire));
  }
}

TEST(CallerCodec, RawPassesTheCallersBytesAsTheyAre) {
  // Holds a timing mark request, a sub-negotiation, CR LF, CR NUL and a lone 255 at the end, which
  // telnet would answer, drop or shorten. Raw must give back all 13 bytes, with none held waiting
  // for a next one.
  const std::string input("\xff\xfd\x06\xff\xfa\x56\xff\xf0\r\n\r\0\xff", 13);
  Decoded got = Decode(OneByteEach(input), CallerCodecKind::kRaw);
  EXPECT_EQ(Hex(input), Hex(got.data));
  EXPECT_EQ("", got.reply);
}

// A UTF-8 caller: telnet's commands come out before the UTF-8 is read, so a
// command inside a character does not break it, and what goes out is UTF-8
// with nothing for telnet to double.
TEST(CallerCodec, Utf8ThroughTelnetAndRaw) {
  // In the NOP row, FF F1 is taken out of E2 95 FF F1 90, leaving E2 95 90, the double line that
  // is 0xCD in code page 437. In the next row IAC IAC first becomes one 255, which cannot occur in
  // UTF-8 and so turns into a question mark.
  static const struct {
    const char* label;
    CallerCodecKind kind;
    std::string input, data;
  } kCases[] = {
      {"telnet: box drawing", CallerCodecKind::kTelnet, "\u2554\u2550",
       "\xc9\xcd"},
      {"telnet: a NOP inside a character", CallerCodecKind::kTelnet,
       "\xe2\x95\xff\xf1\x90", "\xcd"},
      {"telnet: IAC IAC is no UTF-8", CallerCodecKind::kTelnet, "a\xff\xff",
       "a?"},
      {"telnet: CR LF is CR", CallerCodecKind::kTelnet, "\u00e9\r\n", "\x82\r"},
      {"raw: bytes as UTF-8", CallerCodecKind::kRaw, "\u00e9\xff\r\n",
       "\x82?\r\n"},
  };
  for (const auto& c : kCases) {
    // Read by single bytes, a character and a telnet command can both be unfinished at once, so
    // the two states must not disturb each other.
    for (bool split : {false, true}) {
      CallerCodec codec;
      std::string offers;
      StartCallerCodec(codec, c.kind, offers, CallerCharset::kUtf8);
      std::string data, reply;
      for (const std::string& read :
           split ? OneByteEach(c.input) : std::vector<std::string>{c.input})
        DecodeCaller(codec, read, data, reply);
      EndCallerCodec(codec);
      EXPECT_EQ(Hex(c.data), Hex(data))
          << c.label << (split ? ", a byte a read" : "");
    }
  }
  for (CallerCodecKind kind :
       {CallerCodecKind::kTelnet, CallerCodecKind::kRaw}) {
    CallerCodec codec;
    std::string offers, wire;
    StartCallerCodec(codec, kind, offers, CallerCharset::kUtf8);
    // Byte 0xFF is the no-break space in code page 437 and leaves as C2 A0. With no 255 left to
    // double, telnet and raw must send the same bytes, cursor home after the clear included.
    EncodeForCaller(codec, "\x1b[2J\xc9\xff", wire);
    EndCallerCodec(codec);
    EXPECT_EQ(Hex("\x1b[2J\x1b[H\u2554\u00a0"), Hex(wire));
  }
}

}  // namespace
