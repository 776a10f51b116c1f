// Parts of the server that no socket reaches: the send size limit and the packet walk
// of the unused stream splitter.
#include "linkservice/TestServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

class ProbeServer : public quaylink::CTestServer {
public:
    using CIOCPServer::SendBytes;
    using CUserServer::SplitStream;
};

TEST(ServerHooks, SendBytesRefusesMoreThanOneBuffer)
{
    ProbeServer server;
    quaylink::ConnectionContext c;
    c.Clear();
    std::vector<uint8_t> bytes(8193, 0x41);
    EXPECT_EQ(server.SendBytes(&c, bytes.data(), 8193), 0);
    EXPECT_EQ(c.pendingSends, 0);
    // A connection without a socket cannot take a send either.
    EXPECT_EQ(server.SendBytes(&c, bytes.data(), 16), 0);
    EXPECT_EQ(c.pendingSends, 0);
}

TEST(ServerHooks, SplitStreamWalksPacketsAndEmptiesOnBadOnes)
{
    ProbeServer server;
    auto read = std::make_unique<quaylink::IoBuffer>();
    auto feed = [&](quaylink::ConnectionContext& c, std::vector<uint8_t> bytes) {
        std::memcpy(read->area, bytes.data(), bytes.size());
        read->data = read->area;
        read->length = int32_t(bytes.size());
        return server.SplitStream(&c, read.get());
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool result;
        uint32_t unread;  // bytes left in the stream buffer afterwards
    };
    const Case cases[] = {
        {"one whole packet", {0x80, 3, 0, 1, 2, 3}, true, 6},
        {"half a packet", {0x80, 10, 0, 1, 2}, true, 5},
        {"three bytes", {0x80, 3, 0}, true, 3},
        {"wrong lead byte", {0x81, 3, 0, 1, 2, 3}, false, 0},
        {"length below 3", {0x80, 2, 0, 1, 2}, false, 0},
        {"length above 8192", {0x80, 0x01, 0x20, 1, 2}, false, 0},
        {"two packets", {0x80, 3, 0, 1, 2, 3, 0x80, 4, 0, 1, 2, 3, 4}, true, 13},
    };
    for (const Case& tc : cases) {
        auto c = std::make_unique<quaylink::ConnectionContext>();
        c->Clear();
        EXPECT_EQ(feed(*c, tc.bytes), tc.result) << tc.what;
        EXPECT_EQ(c->streamWritePos - c->streamReadPos, tc.unread) << tc.what;
    }
    // Nothing consumes the packets: the buffer fills up and is emptied once it overflows.
    auto c = std::make_unique<quaylink::ConnectionContext>();
    c->Clear();
    std::vector<uint8_t> big(4000, 0);
    big[0] = 0x80;
    big[1] = uint8_t(3997 & 0xFF);
    big[2] = uint8_t(3997 >> 8);
    EXPECT_TRUE(feed(*c, big));
    EXPECT_TRUE(feed(*c, big));
    EXPECT_FALSE(feed(*c, big));
    EXPECT_EQ(c->streamWritePos, 0u);
}

} // namespace
