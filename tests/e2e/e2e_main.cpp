// e2e_main.cpp -- runs the end-to-end tests on a private X server, with the pictures of the
// built zumbla.dat at hand. Listing the tests starts nothing.
#include <gtest/gtest.h>

#include "e2e.h"

namespace {

struct PrivateDisplay : testing::Environment {
    void SetUp() override
    {
        ASSERT_EQ(start_x_server(), "");
        ASSERT_EQ(load_pictures(), "");
    }
    void TearDown() override { stop_x_server(); }
};

}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new PrivateDisplay);
    return RUN_ALL_TESTS();
}
