// A bulletin run on the sample host examples/bbs, every output byte against
// the run checked in under tests/golden/bbs. After a change meant to alter
// the output, regenerate it with
//   KORVA_GOLDEN_UPDATE=1 build/dev/tests/korva_tests
//   --gtest_filter='GoldenRun.*'
// and review the diff before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/korva_process.h"

namespace {

const std::string kGoldenDir = KORVA_SOURCE_DIR "/tests/golden/bbs";

// The capture's SAUCE date (CCYYMMDD after the dump, byte 26 and 82 bytes of
// the record) is the day of the run.
constexpr std::size_t kSauceDateAt = 80 * 25 * 2 + 1 + 82;
constexpr std::size_t kSauceDateSize = 8;

std::string MaskSauceDate(std::string capture) {
  if (capture.size() >= kSauceDateAt + kSauceDateSize)
    capture.replace(kSauceDateAt, kSauceDateSize, kSauceDateSize, '0');
  return capture;
}

void WriteGolden(const std::string& name, const std::string& bytes) {
  std::ofstream file(kGoldenDir + "/" + name, std::ios::binary);
  file << bytes;
  ASSERT_TRUE(file.good()) << "cannot write " << kGoldenDir << "/" << name;
}

TEST(GoldenRun, SampleHostBulletin) {
  const std::string dir = MakeTempDir();
  std::filesystem::copy(KORVA_SOURCE_DIR "/examples/bbs", dir,
                        std::filesystem::copy_options::recursive);
  std::filesystem::remove(dir + "/BULL/.keep");
  KorvaCall call;
  call.args = {"7", "/EX:X"};
  call.env = {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", dir}};
  KorvaRun run = RunKorvaProcess(call);
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.err);

  const struct {
    const char* name;
    std::string got;
  } kOutputs[] = {
      {"stdout", run.out},
      {"7.CBS", ReadFileBytes(dir + "/BULL/7.CBS")},
      {"7", ReadFileBytes(dir + "/BULL/7")},
      {"screen.bin", MaskSauceDate(run.screen)},
  };
  EXPECT_EQ((std::vector<std::string>{"7", "7.CBS"}), ListDir(dir + "/BULL"));
  RemoveTree(dir);

  const char* update = std::getenv("KORVA_GOLDEN_UPDATE");
  for (const auto& output : kOutputs) {
    if (update != nullptr && *update != '\0') {
      WriteGolden(output.name, output.got);
      continue;
    }
    const std::string want = ReadFileBytes(kGoldenDir + "/" + output.name);
    ASSERT_FALSE(want.empty()) << "no golden " << output.name;
    std::size_t at = 0;
    while (at < want.size() && at < output.got.size() &&
           want[at] == output.got[at])
      ++at;
    EXPECT_TRUE(want == output.got)
        << output.name << " differs from " << kGoldenDir << "/" << output.name
        << " first at byte " << at << " (sizes " << want.size() << " and "
        << output.got.size() << ")";
    if (std::string(output.name) == "screen.bin") {
      EXPECT_EQ("", ScreenDiff(want, output.got));
    }
  }
}

}  // namespace
