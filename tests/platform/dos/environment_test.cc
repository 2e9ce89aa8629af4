// The command line split as DOS splits it, and the GTPATH look-up by its
// upper-cased name.

#include "platform/dos/environment.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// Checks how CommandWords splits arguments into words and how LookUpGtPath finds its variable. The
// first gets an argv built by WordsOf; the second reads the real process environment, so
// GtPathTest clears the matching entries before a test and restores them after it. That walk needs
// environ, which POSIX leaves to the program to declare.
extern char** environ;

namespace {

// The program name goes in before any pointer is taken, since the insert moves the strings that
// argv points into. The closing null is not counted, so no words give a count of 1.
std::vector<std::string> WordsOf(std::vector<std::string> args) {
  args.insert(args.begin(), "korva");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return CommandWords(static_cast<int>(args.size()), argv.data());
}

using Words = std::vector<std::string>;

TEST(CommandWords, SplitsAtCodesOneToThirtyTwoOnly) {
  static const struct {
    const char* label;
    Words args;
    Words want;
  } kCases[] = {
      {"none", {}, {}},
      {"plain", {"7", "/LN:3"}, {"7", "/LN:3"}},
      {"blank inside one argument", {"7 /NT"}, {"7", "/NT"}},
      {"tab inside one argument", {"7\t/NT"}, {"7", "/NT"}},
      {"empty arguments dropped", {"", "7", "", "/NF", ""}, {"7", "/NF"}},
      {"blanks only", {"   ", "\t"}, {}},
      {"runs of blanks", {"  7  ", "  /NT"}, {"7", "/NT"}},
      {"CR and LF", {"7\r\n/NT\n"}, {"7", "/NT"}},
      {"byte 200 is a character",
       {"A\xC8"
        "B"},
       {"A\xC8"
        "B"}},
      {"bytes 128 and 255", {"\x80", "x\xFF"}, {"\x80", "x\xFF"}},
      {"byte 127 is a character",
       {"A\x7F"
        "B"},
       {"A\x7F"
        "B"}},
      {"no quoting", {"\"A B\""}, {"\"A", "B\""}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, WordsOf(c.args)) << c.label;
  }
  // Code 0 is left out because it would end the argument itself.
  for (int code = 1; code <= 32; ++code) {
    std::string arg = "A";
    arg += static_cast<char>(code);
    arg += "B";
    EXPECT_EQ((Words{"A", "B"}), WordsOf({arg})) << "code " << code;
  }
}

// Takes every GTPATH-like entry out of the environment for the test and
// puts them back afterwards.
class GtPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string text(*entry);
      // The first equals sign ends the name; later ones belong to the value.
      std::size_t equals = text.find('=');
      std::string name = text.substr(0, equals);
      std::string upper = name;
      for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (upper.starts_with("GTPATH") || upper.ends_with("GTPATH")) {
        saved_.emplace_back(name, text.substr(equals + 1));
      }
    }
    // Unsetting waits until the walk is over, because unsetenv may shift the entries of environ
    // and the loop would then skip some.
    for (const auto& [name, value] : saved_) unsetenv(name.c_str());
  }
  void TearDown() override {
    // Clears what a test may have left set before the saved values return.
    for (const char* name : kNames) unsetenv(name);
    for (const auto& [name, value] : saved_) {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  static constexpr const char* kNames[] = {"GTPATH",  "gtpath",  "GtPaTh",
                                           "GTPATHS", "XGTPATH", "GTPAT"};
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(GtPathTest, NameComparedInUpperCase) {
  static const struct {
    const char* name;
    const char* value;
    bool found;
  } kCases[] = {
      {"GTPATH", "C:\\BBS", true},  {"gtpath", "C:", true},
      {"GtPaTh", "D:\\GT\\", true}, {"GTPATH", "", true},
      {"GTPATH", "C:\\A=B", true},  {"GTPATHS", "C:", false},
      {"XGTPATH", "C:", false},     {"GTPAT", "C:", false},
  };
  for (const auto& c : kCases) {
    setenv(c.name, c.value, 1);
    // The old text proves that an empty GTPATH counts as found and overwrites the value with an
    // empty one.
    std::string value = "stale";
    EXPECT_EQ(c.found, LookUpGtPath(value)) << c.name;
    if (c.found) {
      EXPECT_EQ(c.value, value) << c.name;
    }
    // Names differing in case are separate variables here, so one left set could answer for the
    // next case.
    unsetenv(c.name);
  }
  std::string value;
  EXPECT_FALSE(LookUpGtPath(value));
}

}  // namespace
