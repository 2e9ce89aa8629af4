#include "hostfiles/text_reader.h"

#include <string>

#include "common/numbers.h"
#include "platform/dos_error.h"
#include "run/fatal_error.h"

namespace {

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kCtrlZ = 26;

// Makes at least one byte available unless the file is over.
int Fill(TextReader& reader) {
  if (reader.position < reader.filled || reader.physicalEnd) return 0;
  std::size_t got = 0;
  int err = ReadDosFile(reader.file, reader.buffer, sizeof reader.buffer, got);
  reader.position = 0;
  reader.filled = got;
  if (got == 0) reader.physicalEnd = true;
  return err;
}

// The next byte, or -1 at the physical end.
int Peek(TextReader& reader, int& err) {
  err = Fill(reader);
  if (err != 0 || reader.position >= reader.filled) return -1;
  return static_cast<unsigned char>(reader.buffer[reader.position]);
}

}  // namespace

void OpenHostTextFile(const PathText& path, DosFile& file) {
  int err = OpenDosFile(path, file);
  if (err == 0) return;
  std::string message = "error ";
  message.append(NumberText(err).view());
  message += " encountered upon opening ";
  message.append(path.view());
  FatalError(message, FailureDetail(err));
}

void StartTextReader(const DosFile& file, TextReader& reader) {
  reader.file = file;
  reader.position = reader.filled = 0;
  reader.physicalEnd = false;
  reader.bareLineFeed = false;
}

int ReadTextLine(TextReader& reader, Text& line) {
  line.length = 0;
  for (;;) {
    int err = 0;
    int ch = Peek(reader, err);
    if (err != 0) return err;
    if (ch < 0 || ch == kCtrlZ) return 0;
    ++reader.position;
    if (ch == kCr) {
      ch = Peek(reader, err);
      if (err != 0) return err;
      if (ch == kLf) ++reader.position;
      return 0;
    }
    if (ch == kLf) reader.bareLineFeed = true;
    line.Append(static_cast<char>(ch));
  }
}

int AtTextEnd(TextReader& reader, bool& atEnd) {
  int err = 0;
  int ch = Peek(reader, err);
  atEnd = ch < 0 || ch == kCtrlZ;
  return err;
}
