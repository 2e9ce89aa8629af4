/*
 * Turns a description of a host into the bytes of its files and writes them to a directory.
 * Descriptions come from text, cut into lines by ParseHostDescription with the user lines handed
 * on to ParseUserLine, while WorstCaseUsers computes a user list from a number sequence.
 * WriteHostDirectory renders the lines and the fixed-size user records in memory before WriteBytes
 * puts them on disk. Parsing reports a bad line through a message and false; WriteBytes throws,
 * and WriteHostDirectory turns that into the same kind of result.
 */
#include "hostgen.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace {

// Stores the low byte first whatever the machine's own byte order: 300 (0x012C) becomes 2C 01. The
// record must already reach to offset + 1.
void PutWord(std::string& record, std::size_t offset, std::uint16_t value) {
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>(value >> 8);
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A whole decimal number from 0 to `max`, nothing else.
bool ParseNumber(std::string_view text, unsigned max, unsigned& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  // from_chars skips no blanks and takes no plus sign, and none of the minus signs for an unsigned
  // value. Comparing `ptr` with the end refuses "12x", and `ec` catches a number too large for
  // unsigned.
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value <= max;
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// Empty text succeeds with no bytes, so "raw=" sets a name field of NULs only. On failure `bytes`
// may hold the pairs before the bad one, which is why the caller parses into a local string.
bool ParseHex(std::string_view text, std::string& bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

// The part of a user line after "|": key=value pairs separated by blanks.
bool ParseUserFields(std::string_view fields, HostUser& user,
                     std::string& error) {
  while (true) {
    fields = TrimBlanks(fields);
    if (fields.empty()) return true;
    std::size_t blank = fields.find(' ');
    std::string_view pair = fields.substr(0, blank);
    // The blank itself stays in front for the next round's trim, so runs of blanks between pairs
    // do no harm.
    fields.remove_prefix(blank == std::string_view::npos ? fields.size()
                                                         : blank);
    std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) {
      error = "expected key=value, got \"" + std::string(pair) + "\"";
      return false;
    }
    std::string_view key = pair.substr(0, equals);
    std::string_view value = pair.substr(equals + 1);
    unsigned number = 0;
    // At most one of the two pointers gets set. It picks the upper limit as well as the target, so
    // the narrowing casts below lose nothing. A key given twice keeps its last value.
    std::uint16_t* word = nullptr;
    std::uint8_t* flag = nullptr;
    if (key == "level") {
      if (value.size() != 1) {
        error = "level takes one character";
        return false;
      }
      user.accessLevel = value[0];
      continue;
    }
    if (key == "raw") {
      std::string bytes;
      if (!ParseHex(value, bytes) || bytes.size() > userctl::kNameSize) {
        error = "raw takes up to 31 bytes as pairs of hex digits";
        return false;
      }
      user.rawNameField = bytes;
      continue;
    }
    if (key == "calls") word = &user.calls;
    if (key == "up") word = &user.uploadKb;
    if (key == "upfiles") word = &user.filesUploaded;
    if (key == "down") word = &user.downloadKb;
    if (key == "downfiles") word = &user.filesDownloaded;
    if (key == "head") flag = &user.headFlag;
    if (key == "mid") flag = &user.midFlag;
    if (key == "rank") flag = &user.rankFlag;
    if (word == nullptr && flag == nullptr) {
      error = "unknown key \"" + std::string(key) + "\"";
      return false;
    }
    if (!ParseNumber(value, word ? 65535 : 255, number)) {
      error = std::string(key) + " takes a number from 0 to " +
              (word ? "65535" : "255") + ", got \"" + std::string(value) + "\"";
      return false;
    }
    if (word) *word = static_cast<std::uint16_t>(number);
    if (flag) *flag = static_cast<std::uint8_t>(number);
  }
}

bool ParseUserLine(std::string_view rest, HostUser& user, std::string& error) {
  // Splitting at the last bar lets a name contain one: "A|B | calls=3" gives the name "A|B". Such
  // a name needs a closing bar even without fields, or its tail is read as fields.
  std::size_t bar = rest.rfind('|');
  user = HostUser{};
  user.name = std::string(TrimBlanks(rest.substr(0, bar)));
  if (bar == std::string_view::npos) return true;
  return ParseUserFields(rest.substr(bar + 1), user, error);
}

// `rest` when `line` starts with `prefix`, with one blank after it skipped.
bool TakePrefix(std::string_view line, std::string_view prefix,
                std::string_view& rest) {
  if (line.substr(0, prefix.size()) != prefix) return false;
  rest = line.substr(prefix.size());
  if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return true;
}

// A fixed linear congruential sequence, so that every run and every machine
// gets the same worst-case users.
std::uint32_t NextRandom(std::uint32_t& state, std::uint32_t range) {
  // Unsigned arithmetic wraps at 32 bits, which serves as the modulus. The lowest bits of such a
  // sequence repeat after very few steps, so they are shifted out before the range is applied.
  state = state * 1103515245u + 12345u;
  return (state >> 8) % range;
}

// Few distinct values make ties; a share of zeros and of the 16-bit maximum
// keeps the edges busy.
std::uint16_t WorstCaseFigure(std::uint32_t& state, std::uint32_t i) {
  // Of 20 picks, 0 to 2 give zero, 3 gives the maximum, 4 to 13 give a multiple of 16 up to 1008,
  // and the other six spread over the whole range. The pick also decides whether a second number
  // is drawn, so a change here shifts all later figures.
  std::uint32_t pick = NextRandom(state, 20);
  if (pick < 3) return 0;
  if (pick == 3) return 65535;
  if (pick < 14) return static_cast<std::uint16_t>(NextRandom(state, 64) * 16);
  return static_cast<std::uint16_t>((i * 37 + NextRandom(state, 65536)) %
                                    65536);
}

}  // namespace

std::uint8_t UserCtlFiller(std::size_t offset) {
  return static_cast<std::uint8_t>(0xA0 + offset % 32);
}

std::string UserRecordBytes(const HostUser& user) {
  using namespace userctl;
  std::string record(kRecordSize, '\0');
  // The filler goes in first and the fields over it; the other way round it would wipe them out.
  for (std::size_t i = 0; i < kRecordSize; ++i)
    record[i] = static_cast<char>(UserCtlFiller(i));
  std::string field = user.rawNameField ? *user.rawNameField : user.name;
  // Exactly 31 bytes replace 31, so the record keeps its length and the offsets after the name
  // stay right.
  field.resize(kNameSize, '\0');
  record.replace(kName, kNameSize, field);
  record[kHeadFlag] = static_cast<char>(user.headFlag);
  record[kMidFlag] = static_cast<char>(user.midFlag);
  record[kRankFlag] = static_cast<char>(user.rankFlag);
  record[kAccessLevel] = user.accessLevel;
  PutWord(record, kCalls, user.calls);
  PutWord(record, kUploadKb, user.uploadKb);
  PutWord(record, kFilesUploaded, user.filesUploaded);
  PutWord(record, kDownloadKb, user.downloadKb);
  PutWord(record, kFilesDownloaded, user.filesDownloaded);
  return record;
}

std::string UserFileBytes(const std::vector<HostUser>& users) {
  std::string bytes;
  bytes.reserve(users.size() * userctl::kRecordSize);
  for (const HostUser& user : users) bytes += UserRecordBytes(user);
  return bytes;
}

std::string ConfigText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    throw std::runtime_error("cannot create " + path + ": " +
                             std::strerror(errno));
  bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing may change errno, so the reason for a failed write is kept first. Buffered bytes may
  // reach the disk only on closing, so a failure there counts too, but does not replace an earlier
  // one.
  int saved = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    saved = errno;
  }
  if (!written)
    throw std::runtime_error("cannot write " + path + ": " +
                             std::strerror(saved));
}

bool ParseHostDescription(std::string_view text, HostDescription& out,
                          std::string& error) {
  out = HostDescription{};
  int number = 0;
  while (!text.empty()) {
    // Counted before comments and blank lines are passed over, so that the number in a message
    // matches the line in the description.
    ++number;
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::string_view rest;
    std::string problem;
    // A "#" counts only in the first column; after a blank, the line falls through to the
    // unknown-prefix message.
    if (TrimBlanks(line).empty() || line.front() == '#') continue;
    if (TakePrefix(line, "cnf:", rest)) {
      out.configLines.emplace_back(rest);
    } else if (TakePrefix(line, "caller:", rest)) {
      if (out.callerLine) problem = "a second caller line";
      out.callerLine = std::string(rest);
    } else if (TakePrefix(line, "folder:", rest)) {
      rest = TrimBlanks(rest);
      // A slash or a dot name would lead to something other than a direct sub-folder.
      if (rest.empty() || rest.find('/') != std::string_view::npos ||
          rest == "." || rest == "..")
        problem = "folder takes one plain folder name";
      out.folders.emplace_back(rest);
    } else if (TakePrefix(line, "user:", rest)) {
      // The user is parsed in place, so a bad line leaves its half-filled entry at the end of the
      // list.
      out.users.emplace_back();
      ParseUserLine(rest, out.users.back(), problem);
    } else {
      problem = "expected cnf:, caller:, folder: or user:";
    }
    if (!problem.empty()) {
      error = "line " + std::to_string(number) + ": " + problem;
      return false;
    }
  }
  return true;
}

bool WriteHostDirectory(const HostDescription& host, const std::string& dir,
                        std::string& error) {
  namespace fs = std::filesystem;
  // With an error code the filesystem calls report failure without throwing, and a directory that
  // already exists is no error.
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    error = "cannot create " + dir + ": " + ec.message();
    return false;
  }
  try {
    WriteBytes(dir + "/GT.CNF", ConfigText(host.configLines));
    if (host.callerLine)
      WriteBytes(dir + "/GTUSER.BBS", ConfigText({*host.callerLine}));
    WriteBytes(dir + "/USER.CTL", UserFileBytes(host.users));
  } catch (const std::runtime_error& failure) {
    error = failure.what();
    return false;
  }
  for (const std::string& folder : host.folders) {
    fs::create_directories(dir + "/" + folder, ec);
    if (ec) {
      error = "cannot create " + dir + "/" + folder + ": " + ec.message();
      return false;
    }
  }
  return true;
}

std::vector<HostUser> WorstCaseUsers(int count) {
  static const char* const kFirst[] = {
      "JOHN",      "MARY",  "AL",    "BARBARA",    "CHRISTOPHER",
      "LI",        "PETRA", "OLUWA", "JEAN-MARIE", "ED",
      "KATHERINE", "TOM",   "SUE",   "MAXIMILIAN"};
  static const char* const kLast[] = {
      "DOE",   "SMITH",      "O'NEIL",   "WILLIAMSON", "NG",
      "BROWN", "VANDERBILT", "KOWALSKI", "LEE",        "FITZGERALD-HAYES"};
  const std::size_t firsts = std::size(kFirst), lasts = std::size(kLast);
  // The sequence restarts on each call, so a smaller count gives the first users of a larger one.
  std::uint32_t state = 20261222;

  std::vector<HostUser> users;
  // A negative count would turn into a huge size here; it reserves nothing and the loop then adds
  // no users.
  users.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (int n = 0; n < count; ++n) {
    std::uint32_t i = static_cast<std::uint32_t>(n);
    HostUser user;
    // The first name changes with each user, the last name after every 14. User 15 is MARY SMITH,
    // and user 140 starts over as JOHN DOE with " 140" added.
    user.name = kFirst[i % firsts];
    user.name += ' ';
    user.name += kLast[(i / firsts) % lasts];
    // Names repeat after firsts * lasts users; a number keeps them apart.
    std::string number;
    if (i >= firsts * lasts) {
      number = std::to_string(i);
      number.insert(number.begin(), ' ');
    }
    // The name is cut before the number is added, so that the number survives the 31-byte field.
    // User 270, CHRISTOPHER FITZGERALD-HAYES, has 28 bytes and loses one to make room for " 270".
    // The minimum keeps resize from padding short names with NULs.
    user.name.resize(
        std::min(user.name.size(), userctl::kNameSize - number.size()));
    user.name += number;
    // The level and the figures draw from one sequence, so their order is part of the result:
    // moving or adding a draw changes the users that follow.
    user.accessLevel = static_cast<char>('A' + NextRandom(state, 6));
    user.calls = WorstCaseFigure(state, i);
    user.uploadKb = WorstCaseFigure(state, i);
    user.filesUploaded = WorstCaseFigure(state, i);
    user.downloadKb = WorstCaseFigure(state, i);
    user.filesDownloaded = WorstCaseFigure(state, i);
    users.push_back(user);
  }
  return users;
}
