#include "platform/dos/standard_output.h"

#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "common/cp437.h"
#include "platform/dos/dos_error.h"
// The one reach of dos/ into pc/: text for a terminal the console view may
// share waits until the view has drawn what it owes (FinishConsoleView).
#include "platform/pc/console_view.h"
#include "platform/posix/descriptor.h"

namespace {

constexpr std::size_t kBufferSize = 16 * 1024;

struct OutputState {
  bool writeThrough = false;
  bool terminal = false;
  bool utf8 = false;
  std::size_t used = 0;
  char buffer[kBufferSize] = {};
};

// All zeros: set up before any code runs, with no constructor.
constinit OutputState output;

// Hands `size` bytes to the system; returns 0 or the errno value.
int HandOver(const char* bytes, std::size_t size) {
  if (size == 0) return 0;
  // The view may share the terminal: its drawings go first, whole, so that
  // no text lands inside one.
  if (output.terminal) FinishConsoleView();
  return WriteDescriptor(1, bytes, size);
}

// Hands the buffer to the system; returns 0 or the DOS error number, then
// with its reason in `failure`.
int Flush(DosFailure& failure) {
  std::size_t used = output.used;
  output.used = 0;
  int err = HandOver(output.buffer, used);
  if (err == 0) return 0;
  // A descriptor that takes nothing for ever, though ready, is a device
  // that has stopped: a write fault.
  int code = err == EAGAIN ? 160 : DosErrorOf(err, IoKind::kWrite);
  failure = SystemFailure(code, "writing", "standard output", "", err);
  return code;
}

// Appends `size` bytes (at most a buffer) to the buffer, flushing it first
// when they would not fit.
int Put(const char* bytes, std::size_t size, DosFailure& failure) {
  if (output.used + size > kBufferSize) {
    if (int err = Flush(failure); err != 0) return err;
  }
  std::memcpy(output.buffer + output.used, bytes, size);
  output.used += size;
  return 0;
}

}  // namespace

void StartStandardOutput() {
  struct stat info;
  output.writeThrough = fstat(1, &info) == 0 && S_ISCHR(info.st_mode);
  output.terminal = isatty(1) == 1;
}

bool StandardOutputIsTerminal() { return output.terminal; }

bool LocaleIsUtf8() {
  std::string saved = std::setlocale(LC_CTYPE, nullptr);
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

void SetStandardOutputUtf8(bool utf8) { output.utf8 = utf8; }

DosFailure WriteStandardOutput(std::string_view bytes) {
  DosFailure failure;
  for (std::size_t i = 0; i < bytes.size();) {
    if (!output.utf8) {
      std::size_t n = std::min(bytes.size() - i, kBufferSize);
      if (Put(bytes.data() + i, n, failure) != 0) return failure;
      i += n;
      continue;
    }
    auto code = static_cast<unsigned char>(bytes[i++]);
    char glyph[3];
    std::size_t n = 1;
    if (code < 128) {
      glyph[0] = static_cast<char>(code);
    } else {
      n = Cp437ToUtf8(code, glyph);
    }
    if (Put(glyph, n, failure) != 0) return failure;
  }
  if (output.writeThrough) Flush(failure);
  return failure;
}

DosFailure FlushStandardOutput() {
  DosFailure failure;
  Flush(failure);
  return failure;
}

void WriteLastStandardOutput(std::string_view ascii) {
  std::size_t used = output.used;
  output.used = 0;
  // Not looked at: a failure would have to be named, and naming takes from
  // the heap.
  HandOver(output.buffer, used);
  HandOver(ascii.data(), ascii.size());
}
