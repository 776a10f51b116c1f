/*
 * Checks that the log text stays within 4000 bytes by restarting with the newest line when that
 * would not fit, and that lines from several threads stay whole.
 */
#include "console/LogBuffer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(ConsoleLogBuffer, FourThousandRule)
{
    console::LogBuffer log;
    log.Append(std::string(3996, 'a'));       // 3998 with CR LF
    log.Append("");                           // 4000: still kept
    EXPECT_EQ(log.Text().size(), 4000u);
    log.Append("x");                          // 4003: restarts with the line alone
    EXPECT_EQ(log.Text(), "x\r\n");
    log.Clear();
    EXPECT_EQ(log.Text(), "");
    // A Chinese GBK character counts two bytes.
    log.Append(std::string(3997, 'b'));       // 3999
    log.Append("\xd6\xd0");                   // 2 + 2 more: 4003
    EXPECT_EQ(log.Text(), "\xd6\xd0\r\n");
}

TEST(ConsoleLogBuffer, ConcurrentAppendsKeepWholeLines)
{
    console::LogBuffer log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                log.Append("line");
        });
    for (auto& t : threads)
        t.join();
    const auto text = log.Text();
    EXPECT_LE(text.size(), 4000u);
    // A line is 6 bytes, "line" plus CR LF, so a lost or stray byte leaves a remainder; at most
    // 666 lines (3996 bytes) fit.
    EXPECT_EQ(text.size() % 6, 0u);
}

} // namespace
