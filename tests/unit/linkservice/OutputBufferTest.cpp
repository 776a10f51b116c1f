// A connection's output buffer without sockets: a stand-in for the system takes as many
// bytes as each step allows, or fails.
#include "platform/net/OutputBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <vector>

using platform::net::Overlapped;
using platform::net::OutputBuffer;

namespace {

// The system's side of a socket: takes up to `room` bytes, or fails with `error`.
struct FakeSystem {
    size_t room = 0;
    int error = 0;
    std::vector<uint8_t> taken;

    size_t operator()(const uint8_t* p, size_t n, int& failed)
    {
        if (error != 0) {
            failed = error;
            return 0;
        }
        const size_t k = std::min(n, room);
        taken.insert(taken.end(), p, p + k);
        room -= k;
        return k;
    }
};

constexpr size_t kBound = 256 * 1024;   // the link service's backlog bound
constexpr size_t kAll = ~size_t(0);

TEST(OutputBuffer, AppendsWritesAndRefusals)
{
    enum Op { Append, Flush };
    struct Step {
        const char* what;
        Op op;
        size_t bytes;     // Append: how many
        size_t bound;     // Append
        size_t room;      // what the system takes during the step
        bool accepted;    // Append's result
        size_t waiting;   // afterwards
        size_t held;      // Room() afterwards
    };
    const Step steps[] = {
        {"taken at once, no room needed", Append, 100, kBound, 100, true, 0, 0},
        {"partly taken: room for the bound in one step", Append, 100, kBound, 30, true, 70, kBound},
        {"behind waiting bytes nothing is written at once", Append, 50, kBound, kAll, true, 120, kBound},
        {"one byte past the bound: refused whole", Append, kBound - 120 + 1, kBound, 0, false, 120, kBound},
        {"up to the bound exactly", Append, kBound - 120, kBound, 0, true, kBound, kBound},
        {"full: one byte more is refused", Append, 1, kBound, 0, false, kBound, kBound},
        {"a flush writes what the system takes", Flush, 0, 0, 5000, true, kBound - 5000, kBound},
        {"the rest moves forward instead of growing", Append, 3000, kBound, 0, true, kBound - 2000, kBound},
        {"drained: a large room goes back", Flush, 0, 0, kAll, true, 0, 0},
        {"no bound: room as needed", Append, 10, OutputBuffer::kUnbounded, 0, true, 10, 10},
        {"no bound: the need beyond doubling", Append, 15, OutputBuffer::kUnbounded, 0, true, 25, 25},
        {"no bound: doubling beyond the need", Append, 5, OutputBuffer::kUnbounded, 0, true, 30, 50},
        {"drained: a small room is kept", Flush, 0, 0, kAll, true, 0, 50},
    };
    OutputBuffer out;
    FakeSystem system;
    std::vector<uint8_t> accepted;
    uint8_t next = 0;
    for (const Step& s : steps) {
        system.room = s.room;
        if (s.op == Append) {
            std::vector<uint8_t> bytes(s.bytes);
            for (auto& b : bytes)
                b = next++;
            const bool ok = out.Append(bytes.data(), bytes.size(), s.bound, system);
            EXPECT_EQ(ok, s.accepted) << s.what;
            if (ok)
                accepted.insert(accepted.end(), bytes.begin(), bytes.end());
            else
                next = uint8_t(next - s.bytes);
        } else {
            out.Flush(system);
        }
        EXPECT_EQ(out.Waiting(), s.waiting) << s.what;
        EXPECT_EQ(out.Room(), s.held) << s.what;
        EXPECT_EQ(out.Error(), 0) << s.what;
    }
    // What was accepted left whole and in order; nothing refused went out.
    EXPECT_EQ(system.taken, accepted);
}

TEST(OutputBuffer, PostedSendsCompleteAtTheirMarkAndAFailedWriteEndsTheOutput)
{
    OutputBuffer out;
    FakeSystem system;
    const std::vector<uint8_t> bytes(100, 0x41);
    Overlapped a, b, c;

    system.room = 30;
    ASSERT_TRUE(out.Append(bytes.data(), 100, OutputBuffer::kUnbounded, system));
    out.AddPosted(&a);
    ASSERT_TRUE(out.Append(bytes.data(), 50, OutputBuffer::kUnbounded, system));
    out.AddPosted(&b);
    EXPECT_EQ(out.TakeWritten(), nullptr);
    system.room = 69;
    out.Flush(system);
    EXPECT_EQ(out.TakeWritten(), nullptr);   // one byte of a's short
    system.room = 1;
    out.Flush(system);
    EXPECT_EQ(out.TakeWritten(), &a);
    EXPECT_EQ(out.TakeWritten(), nullptr);
    system.room = kAll;
    out.Flush(system);
    EXPECT_EQ(out.TakeWritten(), &b);
    EXPECT_FALSE(out.HasPosted());

    // A write that fails drops what waits; every later append is refused.
    system.room = 0;
    ASSERT_TRUE(out.Append(bytes.data(), 10, kBound, system));
    out.AddPosted(&c);
    system.error = EPIPE;
    out.Flush(system);
    EXPECT_EQ(out.Error(), EPIPE);
    EXPECT_EQ(out.Waiting(), 0u);
    EXPECT_EQ(out.TakePosted(), &c);
    EXPECT_EQ(out.TakePosted(), nullptr);
    system.error = 0;
    system.room = kAll;
    EXPECT_FALSE(out.Append(bytes.data(), 1, kBound, system));
    // So does an append whose write fails at once.
    out.Release();
    system.error = ECONNRESET;
    EXPECT_FALSE(out.Append(bytes.data(), 10, kBound, system));
    EXPECT_EQ(out.Error(), ECONNRESET);
    EXPECT_EQ(out.Waiting(), 0u);
    // A fresh buffer after a release.
    out.Release();
    EXPECT_EQ(out.Error(), 0);
    EXPECT_EQ(out.Room(), 0u);
    system.error = 0;
    EXPECT_TRUE(out.Append(bytes.data(), 10, kBound, system));
}

} // namespace
