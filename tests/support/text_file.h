#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace norvex::test {

// A log or other file as it is now; empty when there is none yet.
inline std::string readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace norvex::test
