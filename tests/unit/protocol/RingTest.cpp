#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "protocol/Frame.h"

using namespace protocol;
using Bytes = std::vector<uint8_t>;

namespace {

// Puts each piece in turn and collects what RingGetFrame hands out after every piece.
std::vector<Bytes> Feed(ReceiveRing& ring, const std::vector<Bytes>& pieces, int maximum = ReceiveRing::kMaxSpan)
{
    std::vector<Bytes> spans;
    uint8_t span[ReceiveRing::kMaxSpan];
    for (const auto& p : pieces) {
        ring.RingPut(p.data(), static_cast<int>(p.size()));
        for (int n; (n = ring.RingGetFrame(span, maximum)) > 0;)
            spans.emplace_back(span, span + n);
    }
    return spans;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ReceiveRing, CutsSpansAsTheReceiveThreadSeesThem)
{
    const Bytes a = {0x7E, 0x01, 0x02, 0x7E};
    const Bytes b = {0x7E, 0x00, 0x02, 0x03, 0x7E};
    // `partial`: what is left is the start of a frame (the ring must be kept for it).
    const struct {
        const char* what;
        std::vector<Bytes> pieces;
        std::vector<Bytes> spans;
        bool partial;
    } cases[] = {
        {"one span", {a}, {a}, false},
        {"two frames in one put", {Cat({a, b})}, {a, b}, false},
        {"a frame in two pieces", {{0x7E, 0x01}, {0x02, 0x7E}}, {a}, false},
        {"bytes before the flag go with the span", {Cat({{0xAA, 0xBB}, a})}, {a}, false},
        {"two adjacent flags", {{0x7E, 0x7E}}, {{0x7E, 0x7E}}, false},
        {"no closing flag yet", {{0x7E, 0x01, 0x02}}, {}, true},
        {"garbage before an opening flag", {{0x01, 0x7E, 0x02}}, {}, true},
        {"a frame, then the next one's start", {Cat({a, {0x7E, 0x00}})}, {a}, true},
        {"garbage only", {{0x01, 0x02, 0x03}}, {}, false},
    };
    for (const auto& c : cases) {
        ReceiveRing ring;
        EXPECT_EQ(Feed(ring, c.pieces), c.spans) << c.what;
        EXPECT_EQ(ring.HoldsPartialFrame(), c.partial) << c.what;
    }
}

TEST(ReceiveRing, LeavesScannedBytesUntilTheSpanCompletes)
{
    ReceiveRing ring;
    const Bytes first = {0xAA, 0x7E, 0x01};
    ring.RingPut(first.data(), 3);
    uint8_t span[ReceiveRing::kMaxSpan];
    EXPECT_EQ(ring.RingGetFrame(span, ReceiveRing::kMaxSpan), 0);
    EXPECT_EQ(ring.ReadIndex(), 0);
    EXPECT_EQ(ring.Unread(), 3);
    const Bytes rest = {0x7E};
    ring.RingPut(rest.data(), 1);
    EXPECT_EQ(ring.RingGetFrame(span, ReceiveRing::kMaxSpan), 3);
    EXPECT_EQ(ring.Unread(), 0);
}

TEST(ReceiveRing, UngetLetsAShortSpanCloseAndOpen)
{
    // 7E 7E followed by a frame: the lone flags give two 2-byte spans, then the frame.
    ReceiveRing ring;
    const Bytes frame = BuildFrame(nullptr, 0, "12345678", 0x50, 0x01);
    const Bytes record = Cat({{0x7E, 0x7E}, frame});
    ring.RingPut(record.data(), static_cast<int>(record.size()));
    uint8_t span[ReceiveRing::kMaxSpan];
    std::vector<int> lengths;
    for (int n; (n = ring.RingGetFrame(span, ReceiveRing::kMaxSpan)) > 0;) {
        lengths.push_back(n);
        if (n < 13)
            ring.RingUnget();
    }
    EXPECT_EQ(lengths, (std::vector<int>{2, 2, static_cast<int>(frame.size())}));
    EXPECT_EQ(ring.Unread(), 0);

    // The flag a short span gives back opens the next span: it is a partial frame.
    ReceiveRing lone;
    lone.RingPut(Bytes{0x7E, 0x7E}.data(), 2);
    ASSERT_EQ(lone.RingGetFrame(span, ReceiveRing::kMaxSpan), 2);
    EXPECT_FALSE(lone.HoldsPartialFrame());
    lone.RingUnget();
    EXPECT_TRUE(lone.HoldsPartialFrame());
}

TEST(ReceiveRing, WrapsFromTheLastIndexToZero)
{
    for (int start : {2890, 2895, 2899, 0}) {
        ReceiveRing ring;
        ring.ResetAt(start);
        const Bytes frame = BuildFrame(Bytes{1, 2, 3, 4, 5, 6, 7, 8}.data(), 8, "12345678", 0x50, 0x10);
        EXPECT_EQ(Feed(ring, {frame}), std::vector<Bytes>{frame}) << start;
        EXPECT_EQ(ring.ReadIndex(), (start + static_cast<int>(frame.size())) % ReceiveRing::kSize);
        EXPECT_EQ(ring.Unread(), 0);
    }
    // Unget at index 0 goes to 2899.
    ReceiveRing ring;
    const Bytes two = {0x7E, 0x7E};
    ring.ResetAt(2898);
    ring.RingPut(two.data(), 2);
    uint8_t span[16];
    ASSERT_EQ(ring.RingGetFrame(span, 16), 2);
    EXPECT_EQ(ring.ReadIndex(), 0);
    ring.RingUnget();
    EXPECT_EQ(ring.ReadIndex(), 2899);
    EXPECT_TRUE(ring.HoldsPartialFrame());  // its flag sits at the last index
}

TEST(ReceiveRing, DropsAnOverlongSpanAndFindsTheFrameBehindIt)
{
    ReceiveRing ring;
    Bytes junk(1 + ReceiveRing::kMaxSpan, 0x55);
    junk[0] = 0x7E;   // an opening flag and 1450 bytes without a closing one
    const Bytes frame = BuildFrame(nullptr, 0, "12345678", 0x50, 0x01);
    EXPECT_EQ(Feed(ring, {junk}), std::vector<Bytes>{});
    EXPECT_LT(ring.Unread(), static_cast<int>(junk.size()));   // the over-long span is gone
    EXPECT_EQ(Feed(ring, {frame}), std::vector<Bytes>{frame});
    EXPECT_EQ(ring.Unread(), 0);

    // A span of exactly the maximum with its closing flag is still handed out.
    ReceiveRing exact;
    Bytes full(ReceiveRing::kMaxSpan, 0x22);
    full.front() = full.back() = 0x7E;
    EXPECT_EQ(Feed(exact, {full}), std::vector<Bytes>{full});
}

TEST(ReceiveRing, OverwritingDropsTheOldestUnreadBytesInOrder)
{
    ReceiveRing ring;
    // 2000 unread bytes of a frame that never closes, then a record of 1200 bytes that
    // holds a whole frame: the oldest bytes give way, the new frame comes out whole.
    Bytes stale(2000, 0x33);
    stale[0] = 0x7E;
    ring.RingPut(stale.data(), static_cast<int>(stale.size()));
    Bytes data(1100, 0x44);
    const Bytes frame = BuildFrame(data.data(), static_cast<int>(data.size()), "12345678", 0x50, 0xFF);
    const Bytes record = Cat({Bytes(1200 - frame.size(), 0x66), frame});
    ring.RingPut(record.data(), static_cast<int>(record.size()));
    EXPECT_EQ(ring.Unread(), ReceiveRing::kCapacity);
    uint8_t span[ReceiveRing::kMaxSpan];
    const int n = ring.RingGetFrame(span, ReceiveRing::kMaxSpan);
    EXPECT_EQ(Bytes(span, span + n), frame);

    // A record longer than the ring keeps its newest bytes.
    ReceiveRing big;
    Bytes huge(4000, 0x77);
    huge.insert(huge.end(), frame.begin(), frame.end());
    big.RingPut(huge.data(), static_cast<int>(huge.size()));
    EXPECT_EQ(big.Unread(), ReceiveRing::kCapacity);
    const int m = big.RingGetFrame(span, ReceiveRing::kMaxSpan);
    EXPECT_EQ(Bytes(span, span + m), frame);
}

} // namespace
