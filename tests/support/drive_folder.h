// A test whose DOS drive C: is a fresh temporary folder, `dir_`.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/korva_process.h"
#include "support/test_settings.h"

class DriveFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    MapDrive('C', dir_);
  }
  void TearDown() override {
    MapDrive('C', "");
    RemoveTree(dir_);
  }
  std::string dir_;
};
