/*
 * Splits a host file into lines from a 4096-byte buffer with one byte of look-ahead. Fill refills
 * the buffer once it is used up, Peek looks without taking, and only ReadTextLine moves past what
 * it saw. StartTextReader must run first, on an open file that outlives the reading.
 */
#include "hostfiles/text_reader.h"

#include <string>

#include "common/numbers.h"
#include "console/fatal_error.h"
#include "platform/dos/dos_error.h"

namespace {

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kCtrlZ = 26;

// Makes at least one byte available unless the file is over. `failure` is
// only written when the file is read.
void Fill(TextReader& reader, DosFailure& failure) {
  if (reader.position < reader.filled || reader.physicalEnd) return;
  std::size_t got = 0;
  failure = ReadDosFile(*reader.file, reader.buffer, sizeof reader.buffer, got);
  reader.position = 0;
  reader.filled = got;
  if (got == 0) reader.physicalEnd = true;
}

// The next byte, or -1 at the physical end or on a failure.
int Peek(TextReader& reader, DosFailure& failure) {
  Fill(reader, failure);
  if (failure.code != 0 || reader.position >= reader.filled) return -1;
  // Unsigned, so that a byte of 0xFF is 255 and not the -1 of the end.
  return static_cast<unsigned char>(reader.buffer[reader.position]);
}

}  // namespace

void OpenHostTextFile(const PathText& path, DosFile& file,
                      std::string_view hint) {
  DosFailure failure = OpenDosFile(path, file);
  if (failure.code == 0) return;
  std::string message = "error ";
  message.append(NumberText(failure.code).view());
  message += " encountered upon opening ";
  message.append(path.view());
  FatalError(message, FailureDetail(failure), hint);
}

void StartTextReader(DosFile& file, TextReader& reader) {
  reader.file = &file;
  reader.position = reader.filled = 0;
  reader.physicalEnd = false;
  reader.bareLineFeed = false;
}

DosFailure ReadTextLine(TextReader& reader, Text& line) {
  line.length = 0;
  DosFailure failure;
  for (;;) {
    int ch = Peek(reader, failure);
    // Ctrl-Z is not taken, so a later call stops at it again with an empty line.
    if (ch < 0 || ch == kCtrlZ) return failure;
    ++reader.position;
    if (ch == kCr) {
      // This look may refill the buffer, so a pair split across two blocks still counts as one
      // line end.
      if (Peek(reader, failure) == kLf) ++reader.position;
      return failure;
    }
    if (ch == kLf) reader.bareLineFeed = true;
    line.Append(static_cast<char>(ch));
  }
}

DosFailure AtTextEnd(TextReader& reader, bool& atEnd) {
  DosFailure failure;
  int ch = Peek(reader, failure);
  atEnd = ch < 0 || ch == kCtrlZ;
  return failure;
}
