/*
 * Turns an errno value into a DOS error number, and builds and words the failure records that file
 * calls hand up. SystemFailure adds the system's text and passes on to NamedFailure, which
 * allocates the names. FailureDetail and DosErrorMeaning then turn a record or a number into text
 * for a message.
 */
#include "platform/dos/dos_error.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/posix/error_line.h"

// `kind` matters only from ENOSPC to EAGAIN: EIO gives 160 for a write, 161 for a read and 162
// otherwise.
int DosErrorOf(int err, IoKind kind) {
  switch (err) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case EBADF:
      return 6;
    case ENXIO:
    case ENODEV:
      return 152;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kind == IoKind::kWrite ? 101 : 162;
    case EIO:
      if (kind == IoKind::kWrite) return 160;
      if (kind == IoKind::kRead) return 161;
      return 162;
    case EPIPE:
      return kind == IoKind::kWrite ? 160 : 162;
    // A file that answers EAGAIN for ever, though ready (standard output,
    // a device, makes it 160 itself).
    case EAGAIN:
      return kind == IoKind::kWrite ? 101 : 162;
    default:
      return 162;
  }
}

DosFailure SystemFailure(int code, const char* verb, std::string what,
                         std::string hostPath, int err) {
  // The reason string copies strerror's text at once, since a later call may overwrite it.
  return NamedFailure(code, verb, std::move(what), std::move(hostPath),
                      std::strerror(err));
}

DosFailure NamedFailure(int code, const char* verb, std::string what,
                        std::string hostPath, std::string reason) {
  // `verb` is kept as a bare pointer, so it must outlive the record, as a string literal does.
  return {code, verb,
          std::make_unique<FailureNames>(FailureNames{
              std::move(what), std::move(hostPath), std::move(reason)})};
}

std::string FailureDetail(const DosFailure& failure) {
  // Success carries no names, so this test must precede the dereference.
  if (!failure.names) return "";
  const FailureNames& names = *failure.names;
  if (names.hostPath.empty()) return names.reason;
  return ShownName(names.what) + " is " + ShownName(names.hostPath) + ": " +
         names.reason;
}

const char* DosErrorMeaning(int code) {
  switch (code) {
    case 2:
      return "file not found";
    case 3:
      return "path not found";
    case 4:
      return "too many open files";
    case 5:
      return "access denied";
    case 6:
      return "invalid handle";
    case 101:
      return "disk write error";
    case 152:
      return "drive not ready";
    case 160:
      return "device write fault";
    case 161:
      return "device read fault";
    case 162:
      return "hardware failure";
    case 203:
      return "heap overflow";
    // 0, for success, ends here too.
    default:
      return "";
  }
}
