// e2e_main.cpp -- runs the tests of the built program on a private X server, with the pictures
// of the built zumbla.dat at hand. Listing the tests starts nothing.
#include <gtest/gtest.h>

#include "e2e.h"

namespace {

struct PrivateDisplay : testing::Environment {
    void SetUp() override
    {
        ASSERT_EQ(open_test_display(), "");
        ASSERT_EQ(check_pictures(), "");
    }
    void TearDown() override { close_test_display(); }
};

}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new PrivateDisplay);
    return RUN_ALL_TESTS();
}
