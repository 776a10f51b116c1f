// The benchmark's load generator against its baseline server, small and on loopback.
#include "bench/BaselineServer.h"
#include "bench/BenchProcess.h"
#include "bench/LoadGen.h"
#include "tests/sim/DeviceSim.h"

#include <gtest/gtest.h>

#include <set>

using namespace tessaly::bench;

namespace {

// Runs the load generator against an in-process server and drains the server's queue from the test
// itself, then compares bytes, flag bytes and device keys pulled with what the generator counted.
// A second case connects one simulated device whose first frame is a heartbeat and expects to be
// disconnected.
TEST(LoadGen, RegistersAndEveryByteReachesTheQueue)
{
    BaselineServer server;
    uint16_t port = 0;
    ASSERT_TRUE(server.Start(port));

    LoadGenConfig c;
    c.port = port;
    c.devices = 40;
    c.sourceAddresses = 3;
    c.connectWindow = 8;
    c.reportsPerDevice = 5;
    // Smaller than the 200 reports to send (40 devices, 5 each), so sending depends on
    // consumedFrames making progress.
    c.window = 50;
    uint64_t flags = 0, bytes = 0;
    std::set<uint32_t> keys;
    auto pull = [&] {
        DataRecord rec;
        while (server.GetNextData(&rec) == 1) {
            bytes += rec.length;
            keys.insert(rec.deviceKey);
            flags += CountFlagBytes(rec.data, rec.length);
        }
    };
    // The window holds the generator until the puller (here the test itself) catches up.
    c.consumedFrames = [&] {
        pull();
        // Two flag bytes make a frame, and the 40 registrations are not reports: 100 flags give 50
        // frames, so 10 reports. The comparison keeps the unsigned subtraction from wrapping while
        // registrations are still being pulled.
        return flags / 2 > 40 ? flags / 2 - 40 : 0;
    };
    LoadGen gen(c);
    ASSERT_TRUE(gen.Register());
    EXPECT_EQ(gen.Stats().registered, 40);
    EXPECT_EQ(gen.Stats().framesReceived, 40u);  // one registration answer each
    EXPECT_EQ(server.ModemCount(), 40);
    ASSERT_TRUE(gen.SendReports());
    EXPECT_EQ(gen.Stats().framesSent, 200u);

    const uint64_t expected = gen.Stats().registrationBytes + gen.Stats().bytesSent;
    // The predicate must pull too, since nothing else empties the queue once SendReports has
    // returned.
    EXPECT_TRUE(WaitUntil([&] { pull(); return bytes >= expected; }, 10000));
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(flags, 2u * (40 + 200));
    const std::vector<uint32_t> all = gen.Keys();
    EXPECT_EQ(keys, std::set<uint32_t>(all.begin(), all.end()));
    gen.CloseAll();
    EXPECT_TRUE(WaitUntil([&] { return server.ModemCount() == 0; }, 10000));
}

TEST(LoadGen, BaselineRefusesAFirstReadThatIsNoRegistration)
{
    BaselineServer server;
    uint16_t port = 0;
    ASSERT_TRUE(server.Start(port));
    tessaly::sim::DeviceSim dev(0x12345678);
    ASSERT_TRUE(dev.Connect(port));
    ASSERT_TRUE(dev.SendHeartbeat());
    EXPECT_TRUE(dev.WaitPeerClosed(5000));
    EXPECT_EQ(server.ModemCount(), 0);
}

} // namespace
