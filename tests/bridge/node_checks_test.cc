// The node's GTPATH found as korva finds it: names in any case, "." and
// ".." in the text.
#include "bridge/posix/node_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/korva_process.h"

namespace {

TEST(GtPathProblem, FindsTheNodeAsKorvaDoes) {
  std::string dir = MakeTempDir();
  std::string node = dir + "/GT/Node1";
  ASSERT_EQ(0, mkdir((dir + "/GT").c_str(), 0755));
  ASSERT_EQ(0, mkdir(node.c_str(), 0755));
  for (const char* gtPath : {"C:\\GT\\NODE1", "c:\\gt\\.\\x\\..\\node1\\",
                             "C:GT\\Node1", "c:/gt/node1"}) {
    EXPECT_EQ("", GtPathProblem(gtPath, node, {"KORVA_DRIVE_c=" + dir + "/"}))
        << gtPath;
  }
  EXPECT_EQ("", GtPathProblem(dir + "\\GT\\Node1", node, {}));
  EXPECT_NE("", GtPathProblem("C:\\GT", node, {"KORVA_DRIVE_C=" + dir}));
  RemoveTree(dir);
}

}  // namespace
