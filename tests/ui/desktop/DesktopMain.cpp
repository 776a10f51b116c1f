// The test program's entry: its own desktop (server, window manager, tray host) first, then
// the toolkit (WxTestEnvironment) and the tests. Listing the tests needs no desktop.
#include <cstring>

#include <gtest/gtest.h>

#include "Desktop.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    auto& desktop = desktoptest::Desktop::Instance();
    if (!desktop.Start()) {
        desktop.Stop();
        std::fprintf(stderr, "the test desktop (Xvfb, openbox, trayer) could not be started\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    desktop.Stop();
    return result;
}
