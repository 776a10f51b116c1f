// The fair share of the data queue per connection, without sockets: the handles below
// name no live socket, so holding and resuming them reaches no system call.
#include "linkservice/DataQueue.h"
#include "linkservice/Limits.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace quaylink;
using platform::net::SocketHandle;

namespace {

// Two handles of one slot: a connection and the one that took its slot after its close.
constexpr SocketHandle kFirst = (uint64_t(900001) << 32) | 77;
constexpr SocketHandle kReused = (uint64_t(900002) << 32) | 77;
constexpr SocketHandle kOther = (uint64_t(900001) << 32) | 78;

void Queue(DataQueue& q, SocketHandle source, uint32_t key, int n)
{
    const uint8_t byte = uint8_t(key);
    for (int i = 0; i < n; ++i)
        q.Append(source, key, 0, &byte, 1);
}

uint32_t TakeKey(DataQueue& q)
{
    DataRecord r;
    EXPECT_EQ(q.GetNextData(&r), 1);
    return r.deviceKey;
}

TEST(ConnectionShares, HeldAtItsShareAndLetGoBelowHalfOfIt)
{
    constexpr int K = int(kConnectionShare);
    DataQueue q;
    Queue(q, kFirst, 1, K - 1);
    Queue(q, kOther, 2, 3);
    EXPECT_FALSE(q.Held(kFirst));
    Queue(q, kFirst, 1, 1);
    EXPECT_TRUE(q.Held(kFirst));
    EXPECT_EQ(q.Waiting(kFirst), size_t(K));
    EXPECT_FALSE(q.Held(kOther));
    // Records beyond the share (reads already under way) are counted, never dropped.
    Queue(q, kFirst, 1, 2);
    EXPECT_EQ(q.Size(), size_t(K + 5));

    // Held down to half the share, let go below it; the other connection's records keep
    // their place behind.
    for (int i = 0; i < K + 2 - K / 2; ++i) {
        EXPECT_TRUE(q.Held(kFirst)) << i;
        EXPECT_EQ(TakeKey(q), 1u);
    }
    EXPECT_EQ(q.Waiting(kFirst), size_t(K / 2));
    EXPECT_TRUE(q.Held(kFirst));
    EXPECT_EQ(TakeKey(q), 1u);
    EXPECT_FALSE(q.Held(kFirst));
    EXPECT_EQ(q.Waiting(kFirst), size_t(K / 2 - 1));
    // Held again only when it reaches its whole share again.
    Queue(q, kFirst, 1, K / 2);
    EXPECT_FALSE(q.Held(kFirst));
    Queue(q, kFirst, 1, 1);
    EXPECT_TRUE(q.Held(kFirst));
}

TEST(ConnectionShares, AConnectionClosedWhileHeldIsCountedOffAndItsSlotStartsAfresh)
{
    constexpr int K = int(kConnectionShare);
    DataQueue q;
    Queue(q, kFirst, 1, K);
    ASSERT_TRUE(q.Held(kFirst));
    // Its device registers again on a new connection, which got the closed one's slot.
    Queue(q, kReused, 1, K - 1);
    EXPECT_FALSE(q.Held(kReused));
    EXPECT_EQ(q.Waiting(kReused), size_t(K - 1));
    for (int i = 0; i < K; ++i)
        EXPECT_EQ(TakeKey(q), 1u);
    EXPECT_EQ(q.Waiting(kFirst), 0u);
    EXPECT_FALSE(q.Held(kFirst));
    EXPECT_EQ(q.Waiting(kReused), size_t(K - 1));
    Queue(q, kReused, 1, 1);
    EXPECT_TRUE(q.Held(kReused));

    // A start empties the queue and forgets every share.
    q.Clear();
    EXPECT_EQ(q.Size(), 0u);
    EXPECT_FALSE(q.Held(kReused));
    EXPECT_EQ(q.Waiting(kReused), 0u);
    DataRecord r;
    EXPECT_EQ(q.GetNextData(&r), 0);
}

} // namespace
