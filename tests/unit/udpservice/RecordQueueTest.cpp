#include "udpservice/RecordQueue.h"
#include "udpservice/UdpLimits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ondrova {
namespace {

// Device ids take turns, so no device's share is what stops the queue.
constexpr uint32_t kDevices = 200;

RecordQueue::Push AppendNumbered(RecordQueue& q, uint32_t number, size_t outside = 0)
{
    const RecordQueue::Head head{number, 0, 0, 0};
    const uint8_t bytes[4] = {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), 0x7E};
    return q.Append(head, number % kDevices, 1, bytes, sizeof bytes, outside);
}

// Takes everything, checking that the numbers come out in order from `first`; how many.
uint32_t TakeAllInOrder(RecordQueue& q, uint32_t first)
{
    std::vector<RecordQueue::Taken> taken(kTakeBatch);
    uint32_t next = first;
    for (size_t n; (n = q.TakeUpTo(taken.data(), taken.size())) > 0;)
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(taken[i].head.deviceKey, next);
            EXPECT_EQ(taken[i].length, 4);
            EXPECT_EQ(taken[i].data[0], uint8_t(next));
            ++next;
        }
    return next - first;
}

// The queue takes records while it holds at most kQueueCap, wherever in its blocks the
// oldest lies, and gives them back in order; records taken but not handed over count.
TEST(RecordQueue, HoldsAtMostOneOverTheCapAndKeepsTheOrder)
{
    RecordQueue q;
    uint32_t number = 0;
    for (const size_t taken : {size_t(0), size_t(255), size_t(65001)}) {
        SCOPED_TRACE(taken);
        const uint32_t first = number;
        // Fill, take `taken` (the oldest then lies that far into the blocks), fill again.
        while (AppendNumbered(q, number) == RecordQueue::Push::Queued)
            ++number;
        EXPECT_EQ(q.Size(), kQueueCap + 1);
        std::vector<RecordQueue::Taken> out(taken);
        size_t got = 0;
        while (got < taken) {
            const size_t n = q.TakeUpTo(out.data() + got, std::min<size_t>(kTakeBatch, taken - got));
            ASSERT_GT(n, 0u);
            got += n;
        }
        for (size_t i = 0; i < taken; ++i)
            ASSERT_EQ(out[i].head.deviceKey, first + i);
        while (AppendNumbered(q, number) == RecordQueue::Push::Queued)
            ++number;
        EXPECT_EQ(q.Size(), kQueueCap + 1);
        EXPECT_EQ(TakeAllInOrder(q, first + uint32_t(taken)), number - first - taken);
    }
    // Sixteen taken but not handed over: the queue stops sixteen earlier.
    for (uint32_t i = 0; i < kQueueCap + 1 - kTakeBatch; ++i)
        ASSERT_EQ(AppendNumbered(q, number + i, kTakeBatch), RecordQueue::Push::Queued) << i;
    EXPECT_EQ(AppendNumbered(q, 0, kTakeBatch), RecordQueue::Push::QueueFull);
}

} // namespace
} // namespace ondrova
