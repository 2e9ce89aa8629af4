/*
 * Folds errno values into a few DOS codes; only the out-of-space, EIO and EPIPE cases also depend
 * on the kind of operation.
 */
#include "platform/dos_error.h"

#include <cerrno>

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
    // Zero lands here too, so a success passed in would come back as failure 162.
    default:
      return 162;
  }
}
