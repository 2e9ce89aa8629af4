// A test whose DOS drive C: is a fresh temporary folder, `dir_`.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/korva_process.h"
#include "support/use_settings.h"

class DriveFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    setenv("KORVA_DRIVE_C", dir_.c_str(), 1);
    UseEnvironmentSettings();
  }
  void TearDown() override {
    unsetenv("KORVA_DRIVE_C");
    UseEnvironmentSettings();
    RemoveTree(dir_);
  }
  std::string dir_;
};
