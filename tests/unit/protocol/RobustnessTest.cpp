// Device input of any shape goes through the ring, the parser and the decoders without
// reading or writing outside what it was given (run under the address sanitizer).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "protocol/Decode.h"
#include "protocol/Frame.h"
#include "protocol/ReplyBuffer.h"

using namespace protocol;
using Bytes = std::vector<uint8_t>;

namespace {

TEST(Robustness, RandomRecordsThroughRingParserAndDecoders)
{
    std::mt19937 rng(20261221);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 1500);
    NullDisplay display;
    ReceiveRing ring;
    uint8_t span[ReceiveRing::kMaxSpan];
    int frames = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes record(static_cast<size_t>(length(rng)));
        for (auto& b : record) {
            const int r = byte(rng);
            b = r < 20 ? 0x7E : r < 30 ? 0x7D : static_cast<uint8_t>(r);   // many flags and escapes
        }
        if (round % 3 == 0) {
            // A well-formed frame around random data whose header fields may lie.
            Bytes data(static_cast<size_t>(length(rng) % 120));
            for (auto& b : data)
                b = static_cast<uint8_t>(byte(rng));
            Bytes f = BuildFrame(data.data(), static_cast<int>(data.size()), "12345678", 0x50,
                                 static_cast<uint8_t>(round % 2 ? 0x10 : 0x14));
            if (round % 2 && f.size() > 14)
                f[11] = static_cast<uint8_t>(byte(rng));   // a data length that may not fit
            record.insert(record.end(), f.begin(), f.end());
        }
        ring.RingPut(record.data(), static_cast<int>(record.size()));
        for (int n; (n = ring.RingGetFrame(span, ReceiveRing::kMaxSpan)) > 0;) {
            ASSERT_LE(n, ReceiveRing::kMaxSpan);
            if (n < 13)
                ring.RingUnget();
            auto exact = std::make_unique<uint8_t[]>(static_cast<size_t>(n));
            std::copy(span, span + n, exact.get());
            uint8_t data[kParseDataBuffer];
            int d = 0;
            uint8_t cls = 0, cmd = 0;
            const int r = ParseFrame(exact.get(), n, data, &d, &cls, &cmd);
            if (r < 0) {
                AppendReply(0x7FFFFFFF, record.data(), static_cast<int>(record.size()));
                continue;
            }
            ++frames;
            auto payload = std::make_unique<uint8_t[]>(static_cast<size_t>(d) + 1);
            std::copy(data, data + d, payload.get());
            DecodeIoState(display, "12345678", payload.get(), d, 1 + round % 2);
            AddAlarmRow(display, "12345678", payload.get(), d);
        }
        ASSERT_LE(ring.Unread(), ReceiveRing::kCapacity);
    }
    EXPECT_GT(frames, 200);
    EXPECT_LE(ReplyLength(0x7FFFFFFF), kReplyBufferSize);
}

} // namespace
