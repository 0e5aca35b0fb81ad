// The application tests' main: the toolkit offscreen, the tests on its thread.
#include "tests/app/app_fixture.h"

#include "platform/framework/testing.h"

namespace {

std::thread::id g_uiThread;

}  // namespace

std::thread::id UiThread()
{
    return g_uiThread;
}

int main(int argc, char** argv)
{
    g_uiThread = std::this_thread::get_id();
    AfxTestInit(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
