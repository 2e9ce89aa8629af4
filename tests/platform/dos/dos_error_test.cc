// The DOS error numbers that host errno values stand for, by operation.

#include "platform/dos/dos_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Runs DosErrorOf over pairs of errno and operation, because the errno alone does not settle the
// DOS number: EIO gives 160 on a write, 161 on a read and 162 otherwise.
TEST(DosErrorOf, TableByErrnoAndOperation) {
  constexpr IoKind kOpen = IoKind::kOpen, kRead = IoKind::kRead,
                   kWrite = IoKind::kWrite, kOther = IoKind::kOther;
  // An errno with a number of its own under one kind can fall to 162 under another: ENOSPC is 101
  // on a write but 162 on an open, EPIPE 160 on a write but 162 on a read.
  static const struct {
    int err;
    IoKind kind;
    int want;
  } kCases[] = {
      {ENOENT, kOpen, 2},       {ENOENT, kOther, 2},   {ENOTDIR, kOpen, 3},
      {ENAMETOOLONG, kOpen, 3}, {ELOOP, kOpen, 3},     {EMFILE, kOpen, 4},
      {ENFILE, kOpen, 4},       {EACCES, kOpen, 5},    {EACCES, kWrite, 5},
      {EPERM, kOpen, 5},        {EROFS, kOpen, 5},     {EROFS, kWrite, 5},
      {EISDIR, kOpen, 5},       {EISDIR, kRead, 5},    {ETXTBSY, kOpen, 5},
      {EBADF, kWrite, 6},       {EBADF, kRead, 6},     {EBADF, kOther, 6},
      {ENOSPC, kWrite, 101},    {EDQUOT, kWrite, 101}, {EFBIG, kWrite, 101},
      {ENOSPC, kOther, 162},    {ENOSPC, kOpen, 162},  {ENXIO, kOpen, 152},
      {ENODEV, kOpen, 152},     {ENXIO, kWrite, 152},  {EIO, kWrite, 160},
      {EPIPE, kWrite, 160},     {EIO, kRead, 161},     {EIO, kOpen, 162},
      {EIO, kOther, 162},       {EPIPE, kRead, 162},   {EINVAL, kOpen, 162},
      {EINVAL, kWrite, 162},    {EAGAIN, kRead, 162},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, DosErrorOf(c.err, c.kind))
        << "errno " << c.err << " kind " << static_cast<int>(c.kind);
  }
}

}  // namespace
