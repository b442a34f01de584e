// The memory test program's main: death tests re-run the program for each child ("threadsafe"
// style), so that every child starts as a fresh process rather than a forked copy of one.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
