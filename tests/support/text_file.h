#pragma once

#include <fstream>
#include <ios>
#include <iterator>
#include <string>

namespace norvex::test {

// A log or other file as it is now; empty when there is none yet. A /proc
// file of a process that ends between the open and the read fails the read
// (ESRCH), and the stream buffer throws that past the iterator: it reads as
// gone.
inline std::string readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  try {
    return {std::istreambuf_iterator<char>(in), {}};
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

}  // namespace norvex::test
