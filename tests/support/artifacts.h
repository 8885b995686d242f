#pragma once

// A fresh folder per test for what a person reads after a failure: the
// programs' logs and screenshots.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/text_file.h"

namespace norvex::test {

// <root>/<suite>.<test>, emptied.
inline std::string freshArtifactsFolder(const std::string& root) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string folder = root + "/" + info->test_suite_name() + "." + info->name();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace norvex::test
