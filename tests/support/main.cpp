// Entry of every test program: death tests fork a fresh child ("threadsafe"),
// and every test must leave the process as it found it.
#include <gtest/gtest.h>

#include "support.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  qbxtest::installProcessStateCheck();
  return RUN_ALL_TESTS();
}
