// The framework tests' entry: the toolkit is set up without any InitInstance.
#include <gtest/gtest.h>

#include "platform/framework/testing.h"

int main(int argc, char** argv)
{
    AfxTestInit(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
