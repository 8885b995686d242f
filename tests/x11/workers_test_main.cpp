// The main of the tests that run the engine's workers in the test process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(nullptr);
  // The workers never stop; leave without tearing down what they still use.
  std::_Exit(result);
}
