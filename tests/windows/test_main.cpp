// Entry of the Windows test executable: the GoogleTest suite, or a child's part when a test
// starts this executable again.
#include <gtest/gtest.h>

#include "child_process.h"

int main(int argc, char **argv) {
  if (argc == 2 && argv[1] == zorvek::test::fatal_child_argument) zorvek::test::run_fatal_child();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
