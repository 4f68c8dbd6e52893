// The main of every test program: GoogleTest's, with the listener that
// removes each test's temporary folder when the test ends.
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new test_folder_cleaner);
    return RUN_ALL_TESTS();
}
