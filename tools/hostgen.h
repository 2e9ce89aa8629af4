// Builds host directories (GT.CNF, GTUSER.BBS, USER.CTL) for the tests, the
// sample host and the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// USER.CTL record layout as the host writes it. Every byte that is not one of
// these fields holds a fixed non-zero filler (UserCtlFiller), so that a
// reader that looks at the wrong offset finds neither zeros nor the figures.
namespace userctl {
constexpr std::size_t kRecordSize = 176;
constexpr std::size_t kHeadFlag = 0;
constexpr std::size_t kName = 1;
constexpr std::size_t kNameSize = 31;
constexpr std::size_t kCalls = 66;
constexpr std::size_t kMidFlag = 68;
constexpr std::size_t kRankFlag = 113;
constexpr std::size_t kAccessLevel = 134;
constexpr std::size_t kUploadKb = 142;
constexpr std::size_t kFilesUploaded = 144;
constexpr std::size_t kDownloadKb = 146;
constexpr std::size_t kFilesDownloaded = 148;
}  // namespace userctl

// One user of USER.CTL. The defaults make a user whom the scan lists.
struct HostUser {
  // Stored in the 31-byte name field: NUL-terminated and NUL-padded when
  // shorter, cut to 31 bytes (with no NUL) when longer.
  std::string name;
  // When set, these bytes are the name field instead of `name`: cut to 31,
  // NUL-padded when shorter. Lets a test put bytes after the NUL or leave the
  // NUL out.
  std::optional<std::string> rawNameField;
  std::uint8_t headFlag = 0, midFlag = 0, rankFlag = 1;
  char accessLevel = 'A';
  std::uint16_t calls = 0, uploadKb = 0, filesUploaded = 0, downloadKb = 0,
                filesDownloaded = 0;
};

// What korva-make-host and the end-to-end tests put into a host directory.
struct HostDescription {
  std::vector<std::string> configLines;   // GT.CNF, one entry a line
  std::optional<std::string> callerLine;  // first line of GTUSER.BBS
  std::vector<HostUser> users;            // USER.CTL, record 1 first
  std::vector<std::string> folders;       // sub-folders to create, e.g. BULL
};

// The filler byte at `offset` of a record: 0xA0 to 0xBF, never 0.
std::uint8_t UserCtlFiller(std::size_t offset);

// The 176 bytes of one record.
std::string UserRecordBytes(const HostUser& user);

// The records one after another. The program sets record 1 aside unread, so
// callers usually pass a sysop record first.
std::string UserFileBytes(const std::vector<HostUser>& users);

// The lines, each followed by CR LF, with no end-of-file mark.
std::string ConfigText(const std::vector<std::string>& lines);

// Writes `bytes` to `path`, replacing it. Throws std::runtime_error naming the
// path and the reason on failure.
void WriteBytes(const std::string& path, std::string_view bytes);

// Parses the line format of a host description (bytes are taken as they
// stand; CR LF or LF ends a line):
//
//   # a comment; blank lines are passed over too
//   cnf: CM 1            one GT.CNF line, everything after "cnf: " verbatim
//                        (trailing blanks kept; "cnf:" alone is an empty line)
//   caller: xxJOHN DOE 1200 NOANSI   the first line of GTUSER.BBS, verbatim
//   folder: BULL         a sub-folder of the host directory to create
//   user: JOHN DOE | level=A calls=12 up=300 upfiles=4 down=55 downfiles=9
//
// A user line holds the name (blanks around it trimmed), then after the last
// "|" blank-separated key=value pairs, all optional: level (one character),
// calls, up, upfiles, down, downfiles (0 to 65535), head, mid, rank (0 to
// 255, rank defaults to 1) and raw (the name field as hex digits, e.g.
// raw=4A4F00FF). A line without "|" is a name with every default.
// On a bad line returns false with "line N: ..." in `error`; `out` is then
// partly filled.
bool ParseHostDescription(std::string_view text, HostDescription& out,
                          std::string& error);

// Creates `dir` (and its parents) when missing, then writes GT.CNF, GTUSER.BBS
// (only when a caller line is given) and USER.CTL into it and creates the
// folders. Returns false with a message in `error` on failure.
bool WriteHostDirectory(const HostDescription& host, const std::string& dir,
                        std::string& error);

// `count` users for the largest runs: every one listed by the scan, names of
// 5 to 31 bytes, figures from 0 to 65535 with many ties. The same count always
// gives the same users.
std::vector<HostUser> WorstCaseUsers(int count);
