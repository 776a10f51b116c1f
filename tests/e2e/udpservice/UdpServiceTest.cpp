// The UDP data service over real datagram sockets on loopback. The service runs on a
// virtual clock: the silence rule and the send allowance move only when the test says so.
#include "udpservice/UdpLimits.h"
#include "udpservice/UdpService.h"

#include "tests/fixtures/LoopbackPort.h"
#include "tests/sim/DeviceFrames.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ondrova;
using tessaly::sim::Bytes;
namespace sim = tessaly::sim;

constexpr uint32_t kKey = 0x12345678;

// The sender thread's send call, as the tests make it: passing batches to the kernel,
// holding them (the sender is stuck in it until let go), or refused for want of room.
enum class Kernel { Takes, Holds, Full };
std::atomic<Kernel> kernel{Kernel::Takes};
int TestSend(int fd, mmsghdr* messages, unsigned count, int flags)
{
    while (kernel.load() == Kernel::Holds)
        std::this_thread::yield();
    if (kernel.load() == Kernel::Full) {
        errno = EAGAIN;
        return -1;
    }
    return sendmmsg(fd, messages, count, flags);
}

// A device's datagram socket on a loopback address of its own choosing.
class Peer {
public:
    explicit Peer(uint16_t servicePort, const char* address = "127.0.0.1") : servicePort_(servicePort)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int room = 4 * 1024 * 1024;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address, &a.sin_addr);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        address_ = ntohl(a.sin_addr.s_addr);
        port_ = ntohs(a.sin_port);
    }
    ~Peer() { close(fd_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    uint32_t Address() const { return address_; }
    uint16_t Port() const { return port_; }

    void Send(const Bytes& b) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(servicePort_);
        ASSERT_EQ(sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  ssize_t(b.size()));
    }
    // The next datagram, waiting at most timeoutMs.
    std::optional<Bytes> Receive(int timeoutMs = 3000) const
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return std::nullopt;
        Bytes b(4096);
        const ssize_t n = recv(fd_, b.data(), b.size(), 0);
        if (n < 0)
            return std::nullopt;
        b.resize(size_t(n));
        return b;
    }
    // A datagram already waiting, without waiting for one.
    bool HasWaiting() const { return Receive(0).has_value(); }

private:
    int fd_ = -1;
    uint16_t servicePort_;
    uint32_t address_ = 0;
    uint16_t port_ = 0;
};

class UdpServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service_.SetClock(&clock_);
        kernel = Kernel::Takes;
        service_.SetSendCall(&TestSend);
        for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
            port_ = uint16_t(tessaly::fixtures::FreeLoopbackPort(SOCK_DGRAM));
            started_ = service_.Start(port_);
        }
        ASSERT_TRUE(started_);
    }
    void TearDown() override
    {
        kernel = Kernel::Takes;
        service_.Stop();
    }

    // Waits (on the wall clock, for the receive thread) until the service has taken `n`
    // datagrams in all.
    bool WaitForDatagrams(uint64_t n, int timeoutMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (service_.Stats().datagrams < n) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
    // Registers a device from `peer`, takes its reply and waits until the registration's
    // record is queued (the reply goes out first).
    void Register(const Peer& peer, uint32_t key, const std::string& sim = "13800138000")
    {
        const uint64_t before = service_.Stats().datagrams;
        peer.Send(sim::BuildRegistration(key, sim));
        ASSERT_TRUE(peer.Receive()) << "no registration reply";
        ASSERT_TRUE(WaitForDatagrams(before + 1));
    }
    std::vector<UdpDataRecord> Drain()
    {
        std::vector<UdpDataRecord> out;
        UdpDataRecord r;
        while (service_.GetNextData(r))
            out.push_back(r);
        return out;
    }
    // Waits (on the wall clock, for the sender thread) until `done` holds.
    template <class F>
    bool WaitFor(F done, int timeoutMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
    std::string LastError()
    {
        char text[256];
        service_.GetLastError(text, sizeof text);
        return text;
    }

    platform::VirtualClock clock_{1000, 1700000000};
    UdpService service_;
    uint16_t port_ = 0;
    bool started_ = false;
};

TEST_F(UdpServiceTest, ARegistrationIsAnsweredListedAndQueued)
{
    Peer device(port_);
    const Bytes registration = sim::BuildRegistration(kKey, "13800138000");
    device.Send(registration);
    const auto reply = device.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(sim::ToHex(*reply), sim::ToHex(*sim::ParseHex("7E 00 02 00 09 12 34 56 78 D0 00 00 01 01 F1 7E")));
    // The reply goes out before the record is queued.
    ASSERT_TRUE(WaitForDatagrams(1));

    ASSERT_EQ(service_.GetModemCount(), 1);
    UdpModemInfo info;
    ASSERT_TRUE(service_.GetModemByPosition(0, info));
    EXPECT_EQ(info.deviceKey, kKey);
    EXPECT_STREQ(info.sim, "13800138000");
    EXPECT_EQ(info.loginTime, 1700000000u);
    EXPECT_EQ(info.refreshTime, 1700000000u);
    EXPECT_EQ(ntohl(info.address), device.Address());
    EXPECT_EQ(info.port, device.Port());
    EXPECT_FALSE(service_.GetModemByPosition(1, info));
    EXPECT_FALSE(service_.GetModemByPosition(-1, info));

    const auto records = Drain();
    ASSERT_EQ(records.size(), 1u);
    const UdpDataRecord& r = records[0];
    EXPECT_EQ(r.deviceKey, kKey);
    EXPECT_EQ(r.receiveTime, 1700000000u);
    EXPECT_EQ(ntohl(r.sourceAddress), device.Address());
    EXPECT_EQ(r.sourcePort, device.Port());
    ASSERT_EQ(r.length, registration.size());
    EXPECT_EQ(0, std::memcmp(r.data, registration.data(), registration.size()));
    EXPECT_EQ(r.data[r.length], 0);
}

TEST_F(UdpServiceTest, AReportIsQueuedAndTheAnswerGoesToTheDevicesAddress)
{
    Peer device(port_, "127.0.0.2");
    Register(device, kKey);
    Drain();
    const Bytes report = sim::BuildFrameBytes(kKey, 0x50, 0x10, sim::BuildSimpleIoState(7, 100, 0));
    device.Send(report);
    ASSERT_TRUE(WaitForDatagrams(2));
    const auto records = Drain();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Bytes(records[0].data, records[0].data + records[0].length), report);

    const Bytes answer = sim::BuildFrameBytes(kKey, 0xD0, 0x10, {0x01, 0x07});
    ASSERT_TRUE(service_.SendData(kKey, uint16_t(answer.size()), answer.data()));
    const auto got = device.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, answer);

    EXPECT_FALSE(service_.SendData(0x99999999, uint16_t(answer.size()), answer.data()));
    EXPECT_EQ(LastError(), "The connection with modem has broken\xEF\xBC\x81");
}

// A record holds zeros behind its bytes and in its reserved fields, even where a longer
// one lay before it.
TEST_F(UdpServiceTest, ARecordHoldsZerosBehindItsBytes)
{
    Peer device(port_);
    Register(device, kKey);
    Drain();
    device.Send(Bytes(1200, 0xAA));
    ASSERT_TRUE(WaitForDatagrams(2));
    ASSERT_EQ(Drain().size(), 1u);
    const Bytes report = sim::BuildFrameBytes(kKey, 0x50, 0x10, sim::BuildSimpleIoState(7, 100, 0));
    device.Send(report);
    ASSERT_TRUE(WaitForDatagrams(3));
    UdpDataRecord r;
    std::memset(&r, 0x55, sizeof r);
    ASSERT_TRUE(service_.GetNextData(r));
    ASSERT_EQ(Bytes(r.data, r.data + r.length), report);
    EXPECT_EQ(Bytes(r.data + r.length, r.data + sizeof r.data), Bytes(sizeof r.data - r.length, 0));
    EXPECT_EQ(Bytes(r.reserved1, r.reserved1 + sizeof r.reserved1), Bytes(sizeof r.reserved1, 0));
    EXPECT_EQ(Bytes(r.reserved2, r.reserved2 + sizeof r.reserved2), Bytes(sizeof r.reserved2, 0));
    EXPECT_EQ(r.deviceKey, kKey);
    EXPECT_EQ(r.sourceAddress, htonl(device.Address()));
    EXPECT_EQ(r.sourcePort, device.Port());
}

TEST_F(UdpServiceTest, ADeviceRegisteringFromANewPortIsServedOnlyThere)
{
    Peer before(port_), other(port_), after(port_);
    Register(before, kKey);
    Register(other, 0x22222222);
    Register(after, kKey);
    ASSERT_EQ(service_.GetModemCount(), 2);
    UdpModemInfo info;
    ASSERT_TRUE(service_.GetModemByPosition(1, info));   // moved to the end
    EXPECT_EQ(info.deviceKey, kKey);
    EXPECT_EQ(info.port, after.Port());

    const Bytes command = sim::BuildFrameBytes(kKey, 0xD0, 0x35);
    ASSERT_TRUE(service_.SendData(kKey, uint16_t(command.size()), command.data()));
    EXPECT_EQ(after.Receive(), command);
    EXPECT_FALSE(before.HasWaiting());
    // The port it left stays its own: should it speak from there again (the registration
    // from the new port was forged), it is served there again.
    before.Send(sim::BuildHeartbeat(kKey));
    Register(other, 0x22222222);   // settles the heartbeat before the checks
    ASSERT_TRUE(service_.SendData(kKey, uint16_t(command.size()), command.data()));
    EXPECT_EQ(before.Receive(), command);
    EXPECT_FALSE(after.HasWaiting());
    EXPECT_EQ(service_.Stats().strangers, 0u);
    // A third address makes the first one a stranger's.
    Peer third(port_);
    Register(third, kKey);
    after.Send(sim::BuildHeartbeat(kKey));
    before.Send(sim::BuildHeartbeat(kKey));
    Register(other, 0x22222222);
    EXPECT_EQ(service_.Stats().strangers, 1u);
    EXPECT_EQ(service_.Stats().heartbeats, 2u);
}

TEST_F(UdpServiceTest, ABareHeartbeatRefreshesWithoutARecord)
{
    Peer device(port_);
    Register(device, kKey);
    Drain();
    clock_.Advance(30000);
    device.Send(sim::BuildHeartbeat(kKey));
    ASSERT_TRUE(WaitForDatagrams(2));
    UdpModemInfo info;
    ASSERT_TRUE(service_.GetModemByPosition(0, info));
    EXPECT_EQ(info.refreshTime, 1700000030u);
    EXPECT_EQ(info.loginTime, 1700000000u);
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(service_.Stats().heartbeats, 1u);
    // A heartbeat with data is data.
    device.Send(sim::BuildFrameBytes(kKey, 0x50, 0x01, {0x01}));
    ASSERT_TRUE(WaitForDatagrams(3));
    EXPECT_EQ(Drain().size(), 1u);
}

TEST_F(UdpServiceTest, WhatIsNotADevicesDataIsDroppedAndCounted)
{
    Peer device(port_), stranger(port_);
    Register(device, kKey);
    Drain();
    const Bytes garbage = {0x00, 0x7E, 0x7D, 0xFF, 0x13};
    struct Case {
        const char* what;
        const Peer& from;
        Bytes bytes;
        bool queued;
    } cases[] = {
        {"a stranger's report", stranger, sim::BuildFrameBytes(kKey, 0x50, 0x10, {1}), false},
        {"a stranger's garbage", stranger, garbage, false},
        {"a stranger's heartbeat", stranger, sim::BuildHeartbeat(kKey), false},
        {"the device's garbage, the program's to refuse", device, garbage, true},
        {"the device's empty datagram", device, Bytes{}, true},
        {"the longest record", device, Bytes(kUdpRecordBytes, 0x41), true},
        {"one byte longer", device, Bytes(kUdpRecordBytes + 1, 0x41), false},
        {"longer than a receive buffer", device, Bytes(kReceiveRoom + 100, 0x41), false},
    };
    uint64_t sent = service_.Stats().datagrams;
    for (const Case& c : cases) {
        c.from.Send(c.bytes);
        ASSERT_TRUE(WaitForDatagrams(++sent)) << c.what;
        EXPECT_EQ(Drain().size(), c.queued ? 1u : 0u) << c.what;
    }
    const Counters s = service_.Stats();
    EXPECT_EQ(s.strangers, 3u);
    EXPECT_EQ(s.oversized, 2u);
    EXPECT_EQ(service_.GetModemCount(), 1);
    EXPECT_FALSE(stranger.HasWaiting());
}

TEST_F(UdpServiceTest, AFloodingDeviceGetsItsShareAndTheOthersLoseNothing)
{
    Peer flooder(port_, "127.0.0.3");
    Register(flooder, kKey);
    std::vector<std::unique_ptr<Peer>> sentinels;
    for (uint32_t i = 0; i < 20; ++i) {
        sentinels.push_back(std::make_unique<Peer>(port_, "127.0.0.4"));
        Register(*sentinels.back(), 0x30000000 + i);
    }
    constexpr int kFlood = 1500;   // about three shares
    constexpr int kEach = 10;
    const Bytes report = sim::BuildFrameBytes(kKey, 0x50, 0x10, sim::BuildSimpleIoState(1, 1, 0));
    uint64_t sent = service_.Stats().datagrams;
    for (int i = 0; i < kFlood; ++i) {
        flooder.Send(report);
        ++sent;
        if (i % 100 == 99) {   // paced on what the service took, so the socket never overflows
            ASSERT_TRUE(WaitForDatagrams(sent));
        }
        if (i % (kFlood / kEach) == 0) {
            for (uint32_t s = 0; s < sentinels.size(); ++s) {
                sentinels[s]->Send(sim::BuildFrameBytes(0x30000000 + s, 0x50, 0x10, sim::BuildSimpleIoState(2, 2, 0)));
                ++sent;
            }
        }
    }
    ASSERT_TRUE(WaitForDatagrams(sent));
    std::map<uint32_t, int> byKey;
    for (const UdpDataRecord& r : Drain())
        ++byKey[r.deviceKey];
    EXPECT_EQ(byKey[kKey], int(kDeviceQueueShare));   // its registration and the first reports
    for (uint32_t s = 0; s < sentinels.size(); ++s)
        EXPECT_EQ(byKey[0x30000000 + s], 1 + kEach) << "sentinel " << s;
    EXPECT_EQ(service_.Stats().shareUsed, uint64_t(kFlood + 1 - int(kDeviceQueueShare)));
    // Once the program has taken them, the device's share is free again.
    flooder.Send(report);
    ASSERT_TRUE(WaitForDatagrams(sent + 1));
    EXPECT_EQ(Drain().size(), 1u);
}

TEST_F(UdpServiceTest, ASilentDeviceIsForgotten)
{
    Peer quiet(port_), talker(port_);
    Register(quiet, kKey);
    Register(talker, 0x22222222);
    clock_.Advance(1000 * 1000);
    talker.Send(sim::BuildHeartbeat(0x22222222));
    ASSERT_TRUE(WaitForDatagrams(3));
    clock_.Advance(uint64_t(kSilenceSeconds - 1000) * 1000);   // the quiet one is silent just that long
    EXPECT_EQ(service_.GetModemCount(), 2);
    clock_.Advance(1);
    EXPECT_EQ(service_.GetModemCount(), 1);
    UdpModemInfo info;
    ASSERT_TRUE(service_.GetModemByPosition(0, info));
    EXPECT_EQ(info.deviceKey, 0x22222222u);
    EXPECT_EQ(service_.Stats().forgotten, 1u);
    const Bytes command = sim::BuildFrameBytes(kKey, 0xD0, 0x35);
    EXPECT_FALSE(service_.SendData(kKey, uint16_t(command.size()), command.data()));
    // It comes back by registering again.
    Register(quiet, kKey);
    EXPECT_EQ(service_.GetModemCount(), 2);
}

TEST_F(UdpServiceTest, ANewIdBeyondTheDeviceCapIsRefused)
{
    // The table is filled from loopback addresses without sockets behind them.
    uint32_t firstKey = 0;
    for (uint32_t i = 0, added = 0; added < kMaxDevices; ++i) {
        const uint32_t key = sim::KeyFromDeviceNumber(10000000 + i);
        if (!sim::RegistrationIsPlain(key, "1"))
            continue;
        firstKey = firstKey ? firstKey : key;
        const Bytes reg = sim::BuildRegistration(key, "1");
        service_.Handle(reg.data(), int(reg.size()), 0x7F100000 + added++, 5000);
    }
    ASSERT_EQ(service_.GetModemCount(), int(kMaxDevices));
    Peer late(port_);
    late.Send(sim::BuildRegistration(kKey, "13800138000"));
    ASSERT_TRUE(WaitForDatagrams(kMaxDevices + 1));
    EXPECT_EQ(service_.Stats().deviceCap, 1u);
    EXPECT_FALSE(late.HasWaiting());
    // A known ID still moves; the silent ones leave and make room.
    clock_.Advance(uint64_t(kSilenceSeconds - 1) * 1000);
    Peer moved(port_);
    Register(moved, firstKey);
    clock_.Advance(2000);
    Register(late, kKey);
    EXPECT_EQ(service_.GetModemCount(), 2);
    EXPECT_EQ(service_.Stats().forgotten, uint64_t(kMaxDevices - 1));
}

// Sends of worst-case firmware blocks, each in its own datagram, until one is refused.
TEST_F(UdpServiceTest, TheSendAllowanceLetsAFirmwareBurstThroughAndStopsAFlood)
{
    Peer device(port_);
    Register(device, kKey);
    // A data block of 1024 bytes that all need escaping: the longest a block gets.
    Bytes blockData(1026, 0x7E);
    const Bytes block = sim::BuildFrameBytes(kKey, 0xDD, 0x03, blockData, 1);
    ASSERT_GE(block.size(), 2060u);
    std::atomic<int> received{0}, expected{-1};
    std::thread reader([&] {
        while (expected < 0 || received < expected) {
            const auto d = device.Receive();
            if (!d)
                return;
            if (d->size() == block.size())
                ++received;
        }
    });
    int sent = 0;
    while (service_.SendData(kKey, uint16_t(block.size()), block.data()))
        ++sent;
    EXPECT_GE(sent, 127);   // a whole burst of a 127-block window
    EXPECT_EQ(sent, int(kSendBurstBytes / block.size()));
    EXPECT_EQ(service_.Stats().sendsCapped, 1u);
    EXPECT_NE(LastError().find("send allowance"), std::string::npos);
    // A second later the address may have a second's worth again.
    clock_.Advance(1000);
    int more = 0;
    while (service_.SendData(kKey, uint16_t(block.size()), block.data()))
        ++more;
    const uint32_t leftOver = kSendBurstBytes - uint32_t(sent * block.size());
    EXPECT_EQ(more, int((leftOver + kSendRateBytes) / block.size()));
    expected = sent + more;
    reader.join();
    EXPECT_EQ(received.load(), sent + more);
}

TEST_F(UdpServiceTest, StopKeepsTheRecordsAndStartEmptiesThem)
{
    Peer device(port_);
    Register(device, kKey);
    device.Send(sim::BuildFrameBytes(kKey, 0x50, 0x10, {1}));
    ASSERT_TRUE(WaitForDatagrams(2));

    UdpService rival;
    EXPECT_FALSE(rival.Start(port_));
    char text[256];
    rival.GetLastError(text, sizeof text);
    EXPECT_NE(std::string(text).find("Binding socket failed"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find("Address already in use"), std::string::npos) << text;
    EXPECT_FALSE(service_.Start(port_));
    EXPECT_EQ(LastError(), "Server has started!");
    char small[8];   // the copy is cut to the room and NUL padded
    std::memset(small, 'x', sizeof small);
    service_.GetLastError(small, 4);
    EXPECT_EQ(std::string(small, 4), std::string("Ser\0", 4));
    EXPECT_EQ(small[4], 'x');

    ASSERT_TRUE(service_.Stop());
    EXPECT_FALSE(service_.Stop());
    EXPECT_EQ(service_.GetModemCount(), 0);
    EXPECT_FALSE(service_.SendData(kKey, 3, reinterpret_cast<const uint8_t*>("abc")));
    UdpDataRecord r;
    EXPECT_TRUE(service_.GetNextData(r));   // the registration, kept
    ASSERT_TRUE(service_.Start(port_));
    EXPECT_FALSE(service_.GetNextData(r));  // the report, emptied by the start
    Register(device, kKey);                 // and the new start serves
    EXPECT_EQ(service_.GetModemCount(), 1);

}

TEST_F(UdpServiceTest, EveryCallIsSafeFromSeveralThreadsAtOnce)
{
    constexpr int kDevices = 4, kEach = 400;
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < kDevices; ++i) {
        peers.push_back(std::make_unique<Peer>(port_));
        Register(*peers.back(), 0x40000000 + uint32_t(i));
    }
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kDevices; ++i)
        threads.emplace_back([&, i] {
            const uint32_t key = 0x40000000 + uint32_t(i);
            for (int n = 0; n < kEach; ++n) {
                peers[size_t(i)]->Send(sim::BuildFrameBytes(key, 0x50, 0x10, {uint8_t(n)}));
                if (n % 50 == 49)   // all four paced together on what the service took
                    while (!done && service_.Stats().datagrams < uint64_t(kDevices * (n + 2)))
                        std::this_thread::yield();
            }
        });
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&] {
            UdpDataRecord r;
            while (!done)
                if (service_.GetNextData(r))
                    ++taken;
        });
    threads.emplace_back([&] {
        const Bytes answer = sim::BuildFrameBytes(0x40000000, 0xD0, 0x10, {1, 1});
        UdpModemInfo info;
        while (!done) {
            for (int p = 0; p < service_.GetModemCount(); ++p)
                service_.GetModemByPosition(p, info);
            service_.SendData(0x40000000, uint16_t(answer.size()), answer.data());
            char text[64];
            service_.GetLastError(text, sizeof text);
            service_.Stats();
        }
    });
    ASSERT_TRUE(WaitForDatagrams(uint64_t(kDevices * (kEach + 1)), 20000));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (taken < kDevices * (kEach + 1) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    done = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(taken.load(), kDevices * (kEach + 1));
}

} // namespace

namespace {

// Every refusal leaves its text and costs the allowance nothing.
TEST_F(UdpServiceTest, ARefusedSendSaysWhy)
{
    Peer device(port_);
    Register(device, kKey);
    const Bytes small(16, 0x11);
    kernel = Kernel::Holds;   // nothing leaves the queue
    int taken = 0;
    while (service_.SendData(kKey, uint16_t(small.size()), small.data()))
        ++taken;
    EXPECT_EQ(taken, int(kSendLaneDatagrams));
    EXPECT_EQ(LastError(), "Send refused: the send queue is full");
    EXPECT_EQ(service_.Stats().sendQueueFull, 1u);

    const Bytes tooLong(size_t(kMaxDatagram) + 1, 0x22);
    struct Case {
        uint32_t key;
        const Bytes* bytes;
        const char* error;
    } cases[] = {
        {0x99999999, &small, "The connection with modem has broken\xEF\xBC\x81"},
        {kKey, &tooLong, "Send failed! (Message too long)"},
        {kKey, &small, "Send refused: the send queue is full"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(service_.SendData(c.key, uint16_t(c.bytes->size()), c.bytes->data())) << c.error;
        EXPECT_EQ(LastError(), c.error);
    }
    // Let go, the queue empties to the device and takes sends again within what is left
    // of the allowance.
    kernel = Kernel::Takes;
    ASSERT_TRUE(WaitFor([&] { return service_.Stats().sent == uint64_t(taken); }));
    ASSERT_TRUE(service_.SendData(kKey, uint16_t(small.size()), small.data()));
    ASSERT_TRUE(WaitFor([&] { return service_.Stats().sent == uint64_t(taken) + 1; }));
    EXPECT_EQ(service_.Stats().sendsDropped, 0u);
    EXPECT_EQ(service_.Stats().sendsCapped, 0u);
}

// A socket that takes nothing more costs a bounded number of tries per batch, then the
// batch is dropped and counted; the service goes on sending once the socket takes again.
TEST_F(UdpServiceTest, ABurstTheSocketWillNotTakeIsDroppedAfterBoundedTries)
{
    Peer device(port_);
    Register(device, kKey);
    kernel = Kernel::Full;
    const Bytes answer = sim::BuildFrameBytes(kKey, 0xD0, 0x10, {0x01, 0x07});
    constexpr int kBurst = 300;
    for (int i = 0; i < kBurst; ++i)
        ASSERT_TRUE(service_.SendData(kKey, uint16_t(answer.size()), answer.data()));
    ASSERT_TRUE(WaitFor([&] { return service_.Stats().sendsDropped == uint64_t(kBurst); }));
    const Counters c = service_.Stats();
    EXPECT_EQ(c.sent, 0u);
    EXPECT_LE(c.sendCalls, uint64_t(kBurst) * (kSendRetries + 1));
    EXPECT_FALSE(device.HasWaiting());

    kernel = Kernel::Takes;
    ASSERT_TRUE(service_.SendData(kKey, uint16_t(answer.size()), answer.data()));
    EXPECT_EQ(device.Receive(), answer);
}

// Stop takes no more sends and hands over what was queued before it: every device's
// sends, whichever sender they wait for, each device's in the order given.
TEST_F(UdpServiceTest, StopSendsWhatIsQueued)
{
    constexpr int kDevices = 12;   // on ports all over, so every sender has some
    constexpr int kQueued = 100;
    // Keys whose frames need no escapes.
    auto KeyOf = [](int d) { return kKey + uint32_t(d) * 0x100; };
    std::vector<std::unique_ptr<Peer>> devices;
    for (int d = 0; d < kDevices; ++d) {
        devices.push_back(std::make_unique<Peer>(port_));
        Register(*devices.back(), KeyOf(d));
    }
    kernel = Kernel::Holds;
    for (int i = 0; i < kQueued; ++i)
        for (int d = 0; d < kDevices; ++d) {
            const Bytes command = sim::BuildFrameBytes(KeyOf(d), 0xD0, 0x35, {uint8_t(i)});
            ASSERT_TRUE(service_.SendData(KeyOf(d), uint16_t(command.size()), command.data()));
        }
    std::thread stopper([&] { EXPECT_TRUE(service_.Stop()); });
    kernel = Kernel::Takes;
    stopper.join();
    const Counters c = service_.Stats();
    EXPECT_EQ(c.sent, uint64_t(kDevices) * kQueued);
    EXPECT_EQ(c.sendsDropped, 0u);
    for (int d = 0; d < kDevices; ++d)
        for (int i = 0; i < kQueued; ++i) {
            const auto got = devices[size_t(d)]->Receive();
            ASSERT_TRUE(got) << d << " " << i;
            EXPECT_EQ(*got, sim::BuildFrameBytes(KeyOf(d), 0xD0, 0x35, {uint8_t(i)}));
        }
    Peer& device = *devices[0];
    const Bytes command = sim::BuildFrameBytes(kKey, 0xD0, 0x35);
    EXPECT_FALSE(service_.SendData(kKey, uint16_t(command.size()), command.data()));
    // A new start sends only what it is given.
    ASSERT_TRUE(service_.Start(port_));
    Register(device, kKey);
    ASSERT_TRUE(service_.SendData(kKey, uint16_t(command.size()), command.data()));
    EXPECT_EQ(device.Receive(), command);
    EXPECT_FALSE(device.HasWaiting());
}

} // namespace

namespace {

// A queue drained after a flood keeps only a little of what the flood took.
TEST_F(UdpServiceTest, ADrainedQueueGivesBackWhatAFloodTook)
{
    const size_t idle = service_.QueueBytes();
    constexpr int kFlood = 40000;
    int queued = 0;
    for (uint32_t i = 0; queued < kFlood; ++i) {
        const uint32_t key = sim::KeyFromDeviceNumber(20000000 + i);
        if (!sim::RegistrationIsPlain(key, "1"))
            continue;
        const Bytes reg = sim::BuildRegistration(key, "1");
        service_.Handle(reg.data(), int(reg.size()), 0x7F200000 + uint32_t(queued++), 5000);
    }
    const size_t flooded = service_.QueueBytes();
    EXPECT_GT(flooded, idle + size_t(kFlood) * sizeof(UdpDataRecord));
    EXPECT_EQ(Drain().size(), size_t(kFlood));
    EXPECT_LT(service_.QueueBytes(), flooded / 4);
    // And it queues as before.
    Peer device(port_);
    Register(device, kKey);
    EXPECT_EQ(Drain().size(), 1u);
}

} // namespace
