// The server under load and abuse: many devices at once, silent and vanishing clients,
// reconnect storms, garbage, a device that reads nothing, running out of descriptors,
// and a stop with connections open.
#include "LinkTestUtil.h"

#include "platform/sys/Clock.h"
#include "tests/sim/DeviceSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>

using namespace linktest;
using tessaly::sim::BuildRegistration;
using tessaly::sim::DeviceSim;

namespace {

class ServerLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        port_ = StartOnFreePort();
        ASSERT_NE(port_, 0);
    }
    void TearDown() override
    {
        QdStopService();
        quaylink::TheServer().SetClock(nullptr);
    }

    // Connects and registers `count` devices with keys base.., from `threads` threads;
    // each client has read its 16-byte reply when this returns.
    std::vector<RawClient> RegisterMany(uint32_t base, int count, int threads = 8)
    {
        const std::vector<uint32_t> keys = PlainKeys(base, count);
        std::vector<RawClient> clients(static_cast<size_t>(count));
        std::atomic<int> failures{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                for (int i = t; i < count; i += threads) {
                    RawClient& c = clients[size_t(i)];
                    Bytes reply;
                    int step = 0;
                    if (!c.Connect(port_) || (step = 1, !c.Send(BuildRegistration(keys[size_t(i)], "13800138000"))) ||
                        (step = 2, !c.ReadExact(reply, 16, 20000))) {
                        ++failures;
                        ADD_FAILURE() << "device " << i << " failed at step " << step << " errno " << errno;
                    }
                }
            });
        for (auto& th : pool)
            th.join();
        EXPECT_EQ(failures.load(), 0);
        return clients;
    }

    platform::VirtualClock clock_{0, 1700000000};  // outlives the service in TearDown
    uint16_t port_ = 0;
};

#if defined(TESSALY_SANITIZE_ADDRESS) || defined(TESSALY_SANITIZE_THREAD)
constexpr int kScale = 4;
#else
constexpr int kScale = 1;
#endif

TEST_F(ServerLoad, HundredsOfDevicesRegisterAtOnce)
{
    const int n = 400;
    auto clients = RegisterMany(0x10000000, n, 16);
    ASSERT_TRUE(WaitUntil([&] { return QdGetModemCount() == n; }));
    std::vector<uint32_t> listed;
    ModemInfo m;
    for (int i = 0; QdGetModemByPosition(i, &m) == 1; ++i)
        listed.push_back(m.deviceKey);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, PlainKeys(0x10000000, n));
    ASSERT_TRUE(WaitUntil([&] { return quaylink::TheServer().QueuedRecords() == size_t(n); }));
}

// Stops the service on another thread; false when it has not returned within timeoutMs
// (the thread is then left behind: the service is stuck for good).
bool StopReturnsWithin(int timeoutMs)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([done] {
        QdStopService();
        done->store(true);
    }).detach();
    return WaitUntil([&] { return done->load(); }, timeoutMs);
}

TEST_F(ServerLoad, ThousandsOfConnectRegisterLeaveCyclesKeepTheServiceServing)
{
    // Devices that connect, wait a moment, register and leave, one after another. Each
    // batch connects first, so their accepts are taken before the first bytes come and
    // the connection slots are reused over and over.
    const int cycles = 3000 / kScale, batch = 50;
    const std::vector<uint32_t> keys = PlainKeys(0x70000000, batch);
    for (int done = 0; done < cycles; done += batch) {
        std::vector<RawClient> clients(batch);
        for (auto& c : clients)
            ASSERT_TRUE(c.Connect(port_));
        for (int i = 0; i < batch; ++i) {
            RawClient& c = clients[size_t(i)];
            Bytes reply;
            ASSERT_TRUE(c.Send(BuildRegistration(keys[size_t(i)], "13800138000")));
            ASSERT_TRUE(c.ReadExact(reply, 16)) << "cycle " << done + i;
            if (i % 2)
                c.Abort();
            else
                c.Close();
        }
    }
    DeviceSim dev(0x12345678);
    ASSERT_TRUE(dev.Connect(port_));
    EXPECT_TRUE(dev.Register(5000));
    EXPECT_TRUE(StopReturnsWithin(10000));
}

TEST_F(ServerLoad, ResetStormReRegistersEveryDevice)
{
    const int n = 3000 / kScale;
    auto first = RegisterMany(0x48000000, n, 16);
    ASSERT_TRUE(WaitUntil([&] { return QdGetModemCount() == n; }, 20000));
    // The network drops every connection with a reset, and every device comes back.
    for (auto& c : first)
        c.Abort();
    auto second = RegisterMany(0x48000000, n, 16);
    ASSERT_TRUE(WaitUntil([&] { return QdGetModemCount() == n; }, 20000));
    const auto keys = PlainKeys(0x48000000, n);
    const uint8_t probe[4] = {0x7E, 0x00, 0x01, 0x7E};
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(QdSendData(keys[size_t(i)], 4, probe), 1) << "device " << i;
    for (int i = 0; i < n; i += 61) {
        Bytes got;
        EXPECT_TRUE(second[size_t(i)].ReadExact(got, 4));
    }
    EXPECT_TRUE(StopReturnsWithin(10000));
}

TEST_F(ServerLoad, HundredsOfSilentConnectionsDoNotKeepTalkingDevicesOut)
{
    std::vector<RawClient> silent(300);
    for (auto& c : silent)
        ASSERT_TRUE(c.Connect(port_));
    for (int round = 0; round < 3; ++round) {
        DeviceSim dev(0x12345678 + uint32_t(round));
        ASSERT_TRUE(dev.Connect(port_));
        EXPECT_TRUE(dev.Register(5000)) << "round " << round;
    }
    // Every silent one is still connected and is served once it talks.
    Bytes reply;
    ASSERT_TRUE(silent.back().Send(BuildRegistration(PlainKeys(0x22222222, 1, "1")[0], "1")));
    EXPECT_TRUE(silent.back().ReadExact(reply, 16));
    ASSERT_TRUE(silent.front().Send(BuildRegistration(PlainKeys(0x33333333, 1, "1")[0], "1")));
    EXPECT_TRUE(silent.front().ReadExact(reply, 16));
}

TEST_F(ServerLoad, ElevenSilentClientsDoNotKeepADeviceOut)
{
    std::vector<RawClient> silent(11);
    for (auto& c : silent)
        ASSERT_TRUE(c.Connect(port_));
    DeviceSim dev(0x12345678);
    ASSERT_TRUE(dev.Connect(port_));
    EXPECT_TRUE(dev.Register(5000));
    // The silent ones are still connected and can still register.
    Bytes reply;
    ASSERT_TRUE(silent[10].Send(BuildRegistration(PlainKeys(0x22222222, 1, "1")[0], "1")));
    EXPECT_TRUE(silent[10].ReadExact(reply, 16));
    EXPECT_TRUE(WaitUntil([] { return QdGetModemCount() == 2; }));
}

TEST_F(ServerLoad, ClientsThatCloseAtOnceFreeTheirAccepts)
{
    for (int i = 0; i < 300; ++i) {
        RawClient c;
        ASSERT_TRUE(c.Connect(port_));
        if (i % 2)
            c.Abort();
        else
            c.Close();
    }
    // Well over the 100 accepts that may be pending: the accepts were replaced.
    auto clients = RegisterMany(0x20000000, 150, 4);
    EXPECT_TRUE(WaitUntil([] { return QdGetModemCount() == 150; }));
}

TEST_F(ServerLoad, SilentClientIsClosedAfter300Seconds)
{
    QdStopService();
    platform::VirtualClock& clock = clock_;
    quaylink::TheServer().SetClock(&clock);
    port_ = StartOnFreePort();
    ASSERT_NE(port_, 0);

    RawClient silent;
    ASSERT_TRUE(silent.Connect(port_));
    // Time stands still until the service has surely taken the connection.
    EXPECT_FALSE(silent.WaitClosed(1500));
    clock.Advance(299 * 1000);
    // The check runs when a one-second wait of the listen thread ends quietly.
    EXPECT_FALSE(silent.WaitClosed(2500));
    clock.Advance(2 * 1000);
    EXPECT_TRUE(silent.WaitClosed(5000));

    // Its accept is not replaced, but a new client still gets in.
    DeviceSim dev(0x12345678);
    ASSERT_TRUE(dev.Connect(port_));
    EXPECT_TRUE(dev.Register(5000));
}

TEST_F(ServerLoad, StopWithOpenConnectionsResetsThemAll)
{
    auto clients = RegisterMany(0x30000000, 200, 8);
    std::vector<RawClient> silent(20);
    for (auto& c : silent)
        ASSERT_TRUE(c.Connect(port_));
    ASSERT_TRUE(WaitUntil([] { return QdGetModemCount() == 200; }));
    const auto t0 = std::chrono::steady_clock::now();
    QdStopService();
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::milliseconds(5000));
    EXPECT_EQ(QdGetModemCount(), 0);
    for (auto& c : clients)
        EXPECT_TRUE(c.WaitClosed(3000));
    for (auto& c : silent)
        EXPECT_TRUE(c.WaitClosed(3000));
}

TEST_F(ServerLoad, ReconnectStormReplacesEveryConnection)
{
    const int n = 1500 / kScale;
    auto first = RegisterMany(0x40000000, n, 16);
    ASSERT_TRUE(WaitUntil([&] { return QdGetModemCount() == n; }));
    // The network comes back: every device connects again without closing the old one.
    auto second = RegisterMany(0x40000000, n, 16);
    ASSERT_TRUE(WaitUntil([&] { return QdGetModemCount() == n; }, 20000));
    for (auto& c : first)
        EXPECT_TRUE(c.WaitClosed(5000));
    // Every key now reaches its new connection.
    const uint8_t probe[4] = {0x7E, 0x00, 0x01, 0x7E};
    const auto keys = PlainKeys(0x40000000, n);
    for (int i = 0; i < n; i += 97) {
        ASSERT_EQ(QdSendData(keys[size_t(i)], 4, probe), 1);
        Bytes got;
        EXPECT_TRUE(second[size_t(i)].ReadExact(got, 4));
    }
}

TEST_F(ServerLoad, GarbageNeverHurtsTheService)
{
    std::mt19937 rng(1234);
    auto randomBytes = [&](size_t n) {
        Bytes b(n);
        for (auto& x : b)
            x = uint8_t(rng());
        if (n > 35 && rng() % 3 == 0) { // now and then, almost a registration
            b[0] = 0x7E;
            b[34] = 0x7E;
            b[9] = 0x50;
            b[10] = rng() % 2 ? 0x00 : 0x01;
        }
        return b;
    };
    for (int i = 0; i < 200; ++i) {
        RawClient c;
        ASSERT_TRUE(c.Connect(port_));
        c.Send(randomBytes(1 + rng() % 9000));
        if (i % 3 == 0)
            c.Abort();
    }
    // A registered device that then sends garbage of every size.
    RawClient dev;
    ASSERT_TRUE(dev.Connect(port_));
    ASSERT_TRUE(dev.Send(BuildRegistration(0x12345678, "13800138000")));
    Bytes reply;
    ASSERT_TRUE(dev.ReadExact(reply, 16));
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(dev.Send(randomBytes(1 + rng() % 12000)));
    DrainRecords();
    // Still serving.
    DeviceSim sim(0x0A0B0C0D);
    ASSERT_TRUE(sim.Connect(port_));
    EXPECT_TRUE(sim.Register(5000));
    for (const auto& r : DrainRecords())
        EXPECT_LE(r.length, 4096);
}

// Frames numbered into their data, so that a reader can tell each one whole and in turn.
Bytes NumberedFrame(uint32_t key, uint16_t sender, uint32_t seq, size_t dataBytes)
{
    Bytes data(dataBytes, 0x41);
    data[0] = uint8_t(sender >> 8);
    data[1] = uint8_t(sender);
    for (int i = 0; i < 4; ++i)
        data[2 + size_t(i)] = uint8_t(seq >> (24 - 8 * i));
    return tessaly::sim::BuildFrameBytes(key, 0xD0, 0xFE, data);
}

TEST_F(ServerLoad, AFullBacklogIsRefusedAtOnceAndLaterFramesFollow)
{
    // A device with a tiny receive window that stops reading.
    RawClient stuck;
    ASSERT_TRUE(stuck.Connect(port_, 2048));
    ASSERT_TRUE(tessaly::sim::RegistrationIsPlain(0x11111111, "1"));
    ASSERT_TRUE(stuck.Send(BuildRegistration(0x11111111, "1")));
    Bytes reply;
    ASSERT_TRUE(stuck.ReadExact(reply, 16));
    ASSERT_TRUE(WaitUntil([] { return QdGetModemCount() == 1; }));
    DeviceSim other(0x22222222);
    ASSERT_TRUE(other.Connect(port_));
    ASSERT_TRUE(other.Register());

    Bytes expected;
    int result = 1;
    uint32_t seq = 0;
    for (; seq < 20000 && result == 1; ++seq) {
        const Bytes f = NumberedFrame(0x11111111, 0, seq, 1000);
        result = QdSendData(0x11111111, uint16_t(f.size()), f.data());
        if (result == 1)
            expected.insert(expected.end(), f.begin(), f.end());
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(LastError(), "Send failed!");
    EXPECT_EQ(LastError(8), "Send fa");
    EXPECT_LE(quaylink::TheServer().BacklogBytes(0x11111111), quaylink::kSendBacklogBytes);
    // The system's send buffer of the connection is fixed too: all that the stuck device
    // holds stays near its backlog bound instead of growing to megabytes.
    EXPECT_LT(expected.size(), quaylink::kSendBacklogBytes + 512 * 1024);

    // The others are not held up.
    other.TakeRaw();
    const uint8_t probe[4] = {0x7E, 0x01, 0x02, 0x7E};
    EXPECT_EQ(QdSendData(0x22222222, 4, probe), 1);
    EXPECT_TRUE(other.WaitRawBytes(4, 3000));

    // The device reads again: what was taken arrives whole and in order, and so do the
    // frames handed over after that.
    Bytes got;
    ASSERT_TRUE(stuck.ReadExact(got, expected.size(), 20000));
    EXPECT_TRUE(got == expected);
    ASSERT_TRUE(WaitUntil([] { return quaylink::TheServer().BacklogBytes(0x11111111) == 0; }));
    const Bytes later = NumberedFrame(0x11111111, 0, seq, 100);
    ASSERT_EQ(QdSendData(0x11111111, uint16_t(later.size()), later.data()), 1);
    ASSERT_TRUE(stuck.ReadExact(got, later.size()));
    EXPECT_TRUE(got == later);
}

TEST_F(ServerLoad, ConcurrentSendersToOneDeviceLeaveWholeFramesInOrder)
{
    DeviceSim dev(0x12345678);
    ASSERT_TRUE(dev.Connect(port_));
    ASSERT_TRUE(dev.Register());
    dev.TakeFrames();
    const int senders = 6, perSender = 300 / kScale;
    std::vector<std::thread> pool;
    std::atomic<int> refused{0};
    for (int t = 0; t < senders; ++t)
        pool.emplace_back([&, t] {
            for (int i = 0; i < perSender; ++i) {
                // Sizes from a few bytes to a few kilobytes, so writes cut frames apart.
                const Bytes f = NumberedFrame(0x12345678, uint16_t(t), uint32_t(i), 6 + size_t((i * 37 + t * 11) % 3000));
                while (QdSendData(0x12345678, uint16_t(f.size()), f.data()) != 1)
                    ++refused, std::this_thread::yield();
            }
        });
    for (auto& th : pool)
        th.join();
    std::vector<uint32_t> next(senders, 0);
    int frames = 0;
    while (frames < senders * perSender) {
        auto f = dev.WaitFrame(5000);
        ASSERT_TRUE(f.has_value()) << "after " << frames << " frames";
        ASSERT_GE(f->data.size(), 6u);
        const int t = f->data[0] << 8 | f->data[1];
        const uint32_t s = uint32_t(f->data[2]) << 24 | uint32_t(f->data[3]) << 16 | uint32_t(f->data[4]) << 8 | f->data[5];
        ASSERT_LT(t, senders);
        EXPECT_EQ(s, next[size_t(t)]) << "sender " << t;
        next[size_t(t)] = s + 1;
        ++frames;
    }
    EXPECT_EQ(dev.BadFrames(), 0u);
}

TEST_F(ServerLoad, OutOfDescriptorsBacksOffAndRecovers)
{
    auto held = RegisterMany(0x50000000, 5, 1);
    ASSERT_TRUE(WaitUntil([] { return QdGetModemCount() == 5; }));
    // Client sockets made while descriptors are still there.
    std::vector<int> clients;
    for (int i = 0; i < 10; ++i)
        clients.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Use up every descriptor below a limit just above the highest in use.
    rlimit old{};
    getrlimit(RLIMIT_NOFILE, &old);
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (fcntl(fd, F_GETFD) != -1)
            highest = fd;
    rlimit tight = old;
    tight.rlim_cur = rlim_t(highest + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);

    sockaddr_in a = Address(port_);
    for (size_t i = 0; i < clients.size(); ++i) {
        ASSERT_EQ(connect(clients[i], reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        const Bytes reg = BuildRegistration(PlainKeys(0x60000000, 10, "1")[i], "1");
        ASSERT_EQ(send(clients[i], reg.data(), reg.size(), MSG_NOSIGNAL), ssize_t(reg.size()));
    }
    // Nothing can be accepted; the service neither spins nor drops what it holds.
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    getrusage(RUSAGE_SELF, &after);
    auto cpuMs = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
    };
    EXPECT_LT(cpuMs(after) - cpuMs(before), 500.0);
    EXPECT_EQ(QdGetModemCount(), 5);
    const uint8_t probe[4] = {0x7E, 0x01, 0x02, 0x7E};
    EXPECT_EQ(QdSendData(PlainKeys(0x50000000, 1)[0], 4, probe), 1);

    // Descriptors come free: the waiting devices get in.
    for (int fd : fillers)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_TRUE(WaitUntil([] { return QdGetModemCount() == 15; }, 10000));
    for (int fd : clients)
        close(fd);
}

} // namespace
