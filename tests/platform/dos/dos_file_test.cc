#include "platform/dos/dos_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <utility>

#include "hostfiles/user_file.h"
#include "support/memory_file.h"

namespace {

// Two records holding one descriptor would close it twice, or read through
// one that the other closed: a DosFile moves and is never copied.
static_assert(!std::is_copy_constructible_v<DosFile>);
static_assert(!std::is_copy_assignable_v<DosFile>);

TEST(DosFile, OneRecordOwnsItsDescriptor) {
  DosFile opened = MemoryDosFile("records");
  const int fd = opened.fd;
  ASSERT_GE(fd, 0);
  auto users = std::make_unique<UserFile>();
  StartUserFile(std::move(opened), 0, *users);
  EXPECT_EQ(-1, opened.fd);
  EXPECT_EQ(fd, users->file.fd);
  DosFile moved;
  moved = std::move(users->file);
  EXPECT_EQ(-1, users->file.fd);
  EXPECT_EQ(fd, moved.fd);
  EXPECT_EQ(0, CloseDosFile(moved).code);
}

}  // namespace
