// The eight exports over real loopback sockets, with simulated devices.
#include "LinkTestUtil.h"

#include "platform/sys/Clock.h"
#include "tests/sim/DeviceSim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

using namespace linktest;
using tessaly::sim::BuildFrameBytes;
using tessaly::sim::BuildHeartbeat;
using tessaly::sim::BuildRegistration;
using tessaly::sim::BuildUnescapedFrame;
using tessaly::sim::DeviceSim;
using tessaly::sim::EscapeBytes;

namespace {

const char kBroken[] = "The connection with modem has broken！";

class Exports : public ::testing::Test {
protected:
    void SetUp() override
    {
        quaylink::TheServer().SetClock(&clock_);
        port_ = StartOnFreePort();
        ASSERT_NE(port_, 0);
    }
    void TearDown() override
    {
        QdStopService();
        quaylink::TheServer().SetClock(nullptr);
    }

    // A registered device on a plain client; the reply is read and checked for length.
    RawClient Register(uint32_t key, const std::string& sim = "13800138000")
    {
        RawClient c;
        EXPECT_TRUE(c.Connect(port_));
        EXPECT_TRUE(c.Send(BuildRegistration(key, sim)));
        Bytes reply;
        EXPECT_TRUE(c.ReadExact(reply, 16));
        // The reply goes out before the tables change: wait for the key at the end.
        EXPECT_TRUE(WaitUntil([&] { return PositionOf(key) >= 0 && PositionOf(key) == QdGetModemCount() - 1; }));
        return c;
    }
    ModemInfo Modem(uint32_t key)
    {
        ModemInfo m{};
        EXPECT_EQ(QdGetModemByPosition(PositionOf(key), &m), 1);
        return m;
    }

    platform::VirtualClock clock_{0, 1700000000};
    uint16_t port_ = 0;
};

TEST_F(Exports, RegistrationIsAnsweredListedAndQueued)
{
    RawClient c;
    ASSERT_TRUE(c.Connect(port_));
    const Bytes reg = BuildRegistration(0x12345678, "13800138000");
    ASSERT_EQ(reg.size(), 35u);
    ASSERT_TRUE(c.Send(reg));
    Bytes reply;
    ASSERT_TRUE(c.ReadExact(reply, 16));
    const Bytes expected = {0x7E, 0x00, 0x02, 0x00, 0x09, 0x12, 0x34, 0x56,
                            0x78, 0xD0, 0x00, 0x00, 0x01, 0x01, 0xF1, 0x7E};
    EXPECT_EQ(reply, expected);

    ASSERT_TRUE(WaitUntil([] { return QdGetModemCount() == 1; }));
    ModemInfo m{};
    ASSERT_EQ(QdGetModemByPosition(0, &m), 1);
    EXPECT_EQ(m.deviceKey, 0x12345678u);
    EXPECT_EQ(m.reserved, 0u);
    EXPECT_EQ(m.loginTime, 1700000000u);
    EXPECT_EQ(m.refreshTime, m.loginTime);

    ASSERT_TRUE(WaitUntil([] { return quaylink::TheServer().QueuedRecords() == 1; }));
    DataRecord r;
    ASSERT_EQ(QdGetNextData(&r, 0), 1);
    EXPECT_EQ(r.deviceKey, 0x12345678u);
    EXPECT_EQ(r.receiveTime, 1700000000u);
    EXPECT_EQ(r.length, 35);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(0, std::memcmp(r.data, reg.data(), reg.size()));
    EXPECT_EQ(r.data[35], 0);
}

TEST_F(Exports, RegistrationNameIsTrimmedToTheSimText)
{
    struct Case {
        std::string data;     // the 20 name bytes
        std::string name;     // the 20 bytes of ModemInfo.name
    };
    const Case cases[] = {
        {"13800138000         ", std::string("13800138000") + std::string(9, '\0')},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
        {std::string("123") + '\0' + "456" + std::string(12, ' ') + "x", std::string("123") + std::string(17, '\0')},
        {"ab cd\t \r\n           ", std::string("ab cd") + std::string(15, '\0')},
        {std::string(20, ' '), std::string(20, '\0')},
    };
    uint32_t key = 0x10000001;
    for (const Case& tc : cases) {
        ASSERT_EQ(tc.data.size(), 20u);
        Bytes frame = EscapeBytes(BuildUnescapedFrame(key, 0x50, 0x00,
                                                      reinterpret_cast<const uint8_t*>(tc.data.data()), 20));
        if (frame.size() != 35 || frame[34] != 0x7E) { // the checksum needed escaping
            ++key;
            frame = EscapeBytes(BuildUnescapedFrame(key, 0x50, 0x00,
                                                    reinterpret_cast<const uint8_t*>(tc.data.data()), 20));
        }
        RawClient c;
        ASSERT_TRUE(c.Connect(port_));
        ASSERT_TRUE(c.Send(frame));
        Bytes reply;
        ASSERT_TRUE(c.ReadExact(reply, 16));
        ASSERT_TRUE(WaitUntil([&] { return PositionOf(key) >= 0; }));
        const ModemInfo m = Modem(key);
        EXPECT_EQ(std::string(m.name, 20), tc.name) << "name bytes \"" << tc.data << "\"";
        ++key;
    }
}

TEST_F(Exports, FirstReadsThatAreNotRegistrationsAreRefused)
{
    // A key whose registration checksum must be escaped, so that byte 34 is no flag.
    uint32_t escapedKey = 0x20000000;
    while (tessaly::sim::RegistrationIsPlain(escapedKey, "13800138000"))
        ++escapedKey;
    Bytes reg = BuildRegistration(0x30000001, "13800138000");
    Bytes badSum = reg;
    badSum[33] ^= 0x01;  // checksum off: still a registration for the service
    if (badSum[33] == 0x7E || badSum[33] == 0x7D)
        badSum[33] ^= 0x03;
    Bytes upgrade48(48, 0x31), upgrade47(47, 0x31);

    struct Case {
        const char* what;
        Bytes first;
        bool registers;
    };
    const Case cases[] = {
        {"34 bytes", Bytes(reg.begin(), reg.begin() + 34), false},
        {"wrong command", BuildFrameBytes(0x30000002, 0x50, 0x10, Bytes(20, 0x31)), false},
        {"escaped checksum", BuildRegistration(escapedKey, "13800138000"), false},
        {"garbage", Bytes(100, 0x41), false},
        {"upgrade login with 47 data bytes", BuildFrameBytes(0x30000003, 0x55, 0x01, upgrade47, 1), false},
        {"bad checksum", badSum, true},
    };
    for (const Case& tc : cases) {
        const int before = QdGetModemCount();
        RawClient c;
        ASSERT_TRUE(c.Connect(port_));
        ASSERT_TRUE(c.Send(tc.first));
        if (tc.registers) {
            Bytes reply;
            EXPECT_TRUE(c.ReadExact(reply, 16)) << tc.what;
            EXPECT_TRUE(WaitUntil([&] { return QdGetModemCount() == before + 1; })) << tc.what;
        } else {
            EXPECT_TRUE(c.WaitClosed()) << tc.what;
            EXPECT_EQ(QdGetModemCount(), before) << tc.what;
        }
    }
    // Nothing of the refused reads was queued (the registration is queued after it is listed).
    ASSERT_TRUE(WaitUntil([] { return quaylink::TheServer().QueuedRecords() >= 1; }));
    const auto records = DrainRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].deviceKey, 0x30000001u);
}

TEST_F(Exports, UpgradeLoginRegistersSilentlyAndIsQueued)
{
    RawClient c;
    ASSERT_TRUE(c.Connect(port_));
    const Bytes login = BuildFrameBytes(0x40000001, 0x55, 0x01, Bytes(48, 0x32), 1);
    ASSERT_TRUE(c.Send(login));
    ASSERT_TRUE(WaitUntil([] { return QdGetModemCount() == 1; }));
    ModemInfo m{};
    ASSERT_EQ(QdGetModemByPosition(0, &m), 1);
    EXPECT_EQ(m.deviceKey, 0x40000001u);
    EXPECT_EQ(std::string(m.name, 20), std::string("Upgrade State") + std::string(7, '\0'));
    Bytes nothing;
    EXPECT_FALSE(c.ReadExact(nothing, 1, 200));
    ASSERT_TRUE(WaitUntil([] { return quaylink::TheServer().QueuedRecords() == 1; }));
    const auto records = DrainRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].length, login.size());
}

TEST_F(Exports, HeartbeatsRefreshWithoutQueueingAndReadSizesAreBounded)
{
    RawClient c = Register(0x12345678);
    ASSERT_TRUE(WaitUntil([] { return quaylink::TheServer().QueuedRecords() == 1; }));
    DrainRecords();
    const uint32_t login = Modem(0x12345678).loginTime;
    auto refreshed = [&](uint32_t t) { return WaitUntil([&] { return Modem(0x12345678).refreshTime == t; }); };

    clock_.Advance(10000);
    ASSERT_TRUE(c.Send(BuildHeartbeat(0x12345678)));
    ASSERT_TRUE(refreshed(login + 10));
    EXPECT_EQ(quaylink::TheServer().QueuedRecords(), 0u);

    // One byte more and it is data.
    Bytes hb16 = BuildHeartbeat(0x12345678);
    hb16.push_back(0x00);
    ASSERT_TRUE(c.Send(hb16));
    ASSERT_TRUE(WaitUntil([] { return quaylink::TheServer().QueuedRecords() == 1; }));

    Bytes big(4096);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7 + 1);
    ASSERT_TRUE(c.Send(big));
    ASSERT_TRUE(WaitUntil([] { return quaylink::TheServer().QueuedRecords() == 2; }));

    // A burst longer than a record is handed out in records of at most 4096 bytes,
    // nothing of it lost.
    clock_.Advance(5000);
    Bytes burst(4097 + 4096, 0x55);
    burst.back() = 0xAA;
    ASSERT_TRUE(c.Send(burst));
    ASSERT_TRUE(refreshed(login + 15));
    ASSERT_TRUE(WaitUntil([] { return quaylink::TheServer().QueuedRecords() >= 4; }));

    const auto records = DrainRecords();
    ASSERT_GE(records.size(), 4u);
    EXPECT_EQ(records[0].length, 16);
    EXPECT_EQ(records[1].length, 4096);
    EXPECT_EQ(0, std::memcmp(records[1].data, big.data(), big.size()));
    EXPECT_EQ(records[1].data[4096], 0);
    EXPECT_EQ(records[1].receiveTime, login + 10);
    Bytes joined;
    for (size_t i = 2; i < records.size(); ++i) {
        EXPECT_LE(records[i].length, 4096);
        joined.insert(joined.end(), records[i].data, records[i].data + records[i].length);
    }
    EXPECT_EQ(joined, burst);
}

TEST_F(Exports, ReRegistrationReplacesTheConnectionAndMovesToTheEnd)
{
    RawClient a = Register(0x11111111);
    RawClient b = Register(0x22222222);
    RawClient d = Register(0x33333333);
    EXPECT_EQ(PositionOf(0x11111111), 0);

    RawClient a2 = Register(0x11111111);
    EXPECT_TRUE(a.WaitClosed());
    EXPECT_EQ(QdGetModemCount(), 3);
    EXPECT_EQ(PositionOf(0x22222222), 0);
    EXPECT_EQ(PositionOf(0x33333333), 1);
    EXPECT_EQ(PositionOf(0x11111111), 2);

    // Sends go to the new connection.
    const Bytes hello = {0x7E, 0x01, 0x02, 0x7E};
    ASSERT_EQ(QdSendData(0x11111111, uint16_t(hello.size()), hello.data()), 1);
    Bytes got;
    ASSERT_TRUE(a2.ReadExact(got, hello.size()));
    EXPECT_EQ(got, hello);
}

TEST_F(Exports, CloseByKeyAndSendsToUnknownKeys)
{
    RawClient a = Register(0x11111111);
    RawClient b = Register(0x22222222);
    QdCloseConnectionByDeviceID(0x99999999);  // not registered: nothing happens
    EXPECT_EQ(QdGetModemCount(), 2);

    QdCloseConnectionByDeviceID(0x11111111);
    EXPECT_TRUE(a.WaitClosed());
    EXPECT_EQ(QdGetModemCount(), 1);
    EXPECT_EQ(PositionOf(0x22222222), 0);

    const uint8_t byte = 0x7E;
    EXPECT_EQ(QdSendData(0x11111111, 1, &byte), 0);
    EXPECT_EQ(LastError(), kBroken);
    EXPECT_EQ(QdSendData(0x22222222, 1, &byte), 1);

    // A device that closes its end is unlisted.
    b.Close();
    EXPECT_TRUE(WaitUntil([] { return QdGetModemCount() == 0; }));
}

TEST_F(Exports, QueueHoldsAtMost65001Records)
{
    // A connection is read no more once it has its share of the queue waiting, so it takes
    // many devices to fill it: each writes until it is held or the queue is full.
    const Bytes chunk(100, 0x41);
    auto queued = [] { return quaylink::TheServer().QueuedRecords(); };
    std::vector<RawClient> clients;
    for (uint32_t key = 0x10000000; queued() < 65001; ++key) {
        if (!tessaly::sim::RegistrationIsPlain(key, "13800138000"))
            continue;
        clients.push_back(Register(key));
        ASSERT_FALSE(HasFailure()) << "device " << clients.size();
        while (queued() < 65001 && !quaylink::TheServer().HeldAtShare(key)) {
            for (int i = 0; i < 4; ++i)
                ASSERT_TRUE(clients.back().Send(chunk));
            std::this_thread::yield();
        }
    }
    EXPECT_GE(clients.size(), size_t(65001 / quaylink::kConnectionShare));
    // A device that is not held: its registration stands, its reads are dropped.
    RawClient c = Register(0x12345678);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(c.Send(chunk));
    // A read stamped later shows that everything before it was handled.
    clock_.Advance(1000);
    ASSERT_TRUE(c.Send(chunk));
    const uint32_t later = Modem(0x12345678).loginTime + 1;
    ASSERT_TRUE(WaitUntil([&] { return Modem(0x12345678).refreshTime == later; }));
    // The refresh comes before the queueing of its own read, and a connection's next read
    // is taken only after the last one was queued: a heartbeat stamped later still (and
    // itself never queued) shows that the read above is fully handled.
    clock_.Advance(1000);
    ASSERT_TRUE(c.Send(BuildHeartbeat(0x12345678)));
    ASSERT_TRUE(WaitUntil([&] { return Modem(0x12345678).refreshTime == later + 1; }));
    const Bytes marker(7, 0x42);
    EXPECT_EQ(queued(), 65001u);
    EXPECT_FALSE(quaylink::TheServer().HeldAtShare(0x12345678));

    DataRecord r;
    ASSERT_EQ(QdGetNextData(&r, 0), 1);
    EXPECT_EQ(queued(), 65000u);
    ASSERT_TRUE(c.Send(marker));
    ASSERT_TRUE(WaitUntil([&] { return queued() == 65001u; }));
    // Reads still on their way, and those of the held devices as they are let go, may
    // follow as the queue empties.
    size_t n = 0;
    while (QdGetNextData(&r, 0) == 1)
        ++n;
    EXPECT_GE(n, 65001u);
}

TEST_F(Exports, AConnectionHeldAtItsShareIsNoSilentOneAndIsReadAgainOnceItsRecordsAreTaken)
{
    RawClient c = Register(0x12345678);
    const Bytes chunk(100, 0x41);
    size_t sent = 0;
    for (; !quaylink::TheServer().HeldAtShare(0x12345678); ++sent)
        ASSERT_TRUE(c.Send(chunk));
    // What it writes now waits with the system.
    for (int i = 0; i < 50; ++i, ++sent)
        ASSERT_TRUE(c.Send(chunk));
    const size_t held = quaylink::TheServer().QueuedRecords();
    EXPECT_EQ(held, size_t(quaylink::kConnectionShare));

    // Past the silent connections' time: a client that never sent anything is closed, the
    // held one is not.
    RawClient silent;
    ASSERT_TRUE(silent.Connect(port_));
    // Its accept may be taken after the first steps: its time counts from there.
    EXPECT_TRUE(WaitUntil([&] {
        clock_.Advance(10000);
        return silent.WaitClosed(10);
    }, 10000));
    EXPECT_EQ(PositionOf(0x12345678), 0);

    // Taken below half its share, it is read again: everything it wrote arrives, in order.
    DataRecord r;
    size_t bytes = 0;
    ASSERT_EQ(QdGetNextData(&r, 0), 1);   // the registration
    ASSERT_TRUE(WaitUntil([&] {
        while (QdGetNextData(&r, 0) == 1) {
            EXPECT_EQ(r.deviceKey, 0x12345678u);
            bytes += r.length;
        }
        return bytes == sent * chunk.size();
    }));
    EXPECT_FALSE(quaylink::TheServer().HeldAtShare(0x12345678));
    // And it is still the device's connection.
    const uint32_t later = uint32_t(clock_.UnixTime());
    ASSERT_GT(later, Modem(0x12345678).loginTime + 300);
    ASSERT_TRUE(c.Send(BuildHeartbeat(0x12345678)));
    EXPECT_TRUE(WaitUntil([&] { return Modem(0x12345678).refreshTime == later; }));
}

TEST_F(Exports, StopKeepsTheQueueAndStartEmptiesIt)
{
    RawClient c = Register(0x12345678);
    ASSERT_TRUE(c.Send(Bytes(20, 0x41)));
    ASSERT_TRUE(WaitUntil([] { return quaylink::TheServer().QueuedRecords() == 2; }));
    QdStopService();
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_EQ(QdGetModemCount(), 0);
    const uint8_t byte = 1;
    EXPECT_EQ(QdSendData(0x12345678, 1, &byte), 0);
    EXPECT_EQ(LastError(), kBroken);
    DataRecord r;
    ASSERT_EQ(QdGetNextData(&r, 0), 1);
    EXPECT_EQ(r.length, 35);

    QdStopService();  // a second stop does nothing
    ASSERT_NE(StartOnFreePort(), 0);
    EXPECT_EQ(QdGetNextData(&r, 0), 0);
}

TEST_F(Exports, StartAndStopAlternate)
{
    QdStopService();
    for (int round = 0; round < 5; ++round) {
        port_ = StartOnFreePort();
        ASSERT_NE(port_, 0);
        DeviceSim dev(0x01020304 + uint32_t(round));
        ASSERT_TRUE(dev.Connect(port_));
        ASSERT_TRUE(dev.Register());
        ASSERT_TRUE(WaitUntil([] { return QdGetModemCount() == 1; }));
        QdStopService();
        EXPECT_TRUE(dev.WaitPeerClosed(3000));
        EXPECT_EQ(QdGetModemCount(), 0);
    }
}

TEST_F(Exports, LastErrorTexts)
{
    // A fresh process starts with no text, and a first start that succeeds writes none;
    // other tests of this binary may have left a text here, so a new process checks it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(LastError().empty() ? 0 : 1), ::testing::ExitedWithCode(0), "");
    // The text is cut to size - 1 characters.
    EXPECT_EQ(QdStartService(port_), 0);
    EXPECT_EQ(LastError(), "Server has started!");

    const uint8_t byte = 1;
    EXPECT_EQ(QdSendData(0x5555, 1, &byte), 0);
    EXPECT_EQ(LastError(), kBroken);
    EXPECT_EQ(LastError(1), "");
    char small[4] = {'x', 'x', 'x', 'x'};
    QdGetLastError(small, 0);
    EXPECT_EQ(small[0], 'x');
    QdGetLastError(small, 4);
    EXPECT_EQ(std::string(small, 4), std::string("The") + '\0');

    // Another socket holds the port: binding fails; the text stays until the next failure.
    QdStopService();
    int fd = socket(AF_INET, SOCK_STREAM, 0);  // a listening socket of our own on the port
    sockaddr_in a = Address(port_, INADDR_ANY);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    EXPECT_EQ(QdStartService(port_), 0);
    EXPECT_EQ(LastError(), "Binding socket failed！");
    close(fd);
    EXPECT_NE(StartOnFreePort(), 0);
    EXPECT_EQ(LastError(), "Binding socket failed！");
}

// Exit codes of the child below, one per check, so that a failure says which.
int StartFailsAtTheCompletionPort(uint16_t port)
{
    // One free descriptor: the listen socket gets it, the completion port none. The
    // service raises its soft limit to the hard one, so both are lowered; the limit
    // leaves room for a whole start, held by the fillers until the second start.
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (fcntl(fd, F_GETFD) != -1)
            highest = fd;
    constexpr int kRoom = 64;
    const rlimit tight{rlim_t(highest + 1 + kRoom), rlim_t(highest + 1 + kRoom)};
    if (setrlimit(RLIMIT_NOFILE, &tight) != 0)
        return 10;
    std::vector<int> fillers;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    if (fillers.size() < kRoom)
        return 11;
    close(fillers.back());
    fillers.pop_back();
    if (QdStartService(port) != 0)
        return 12;
    if (LastError() != "Creating completion port failed！")
        return 13;
    // Nothing is left of the start: the port is free, and the service is not running.
    for (int fd : fillers)
        close(fd);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Address(port, INADDR_ANY);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return 14;
    close(fd);
    if (QdStartService(port) != 1 || quaylink::TheServer().ListeningPort() != port)
        return 15;
    DeviceSim dev(0x12345678);
    if (!dev.Connect(port) || !dev.Register())
        return 16;
    QdStopService();
    return 0;
}

TEST_F(Exports, AStartThatFailsAfterBindingUndoesItselfAndNamesTheStep)
{
    QdStopService();
    const uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    // The descriptor limit of a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(StartFailsAtTheCompletionPort(port)), ::testing::ExitedWithCode(0), "");
}

// Threads of this process.
size_t ThreadCount()
{
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

TEST_F(Exports, AStartThatFailsOnItsListenThreadFailsWholeAndNamesTheStep)
{
    QdStopService();
    quaylink::CTestServer& server = quaylink::TheServer();
    const uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    using quaylink::FaultPoint;
    struct Case {
        const char* what;
        FaultPoint point;
        int after;            // passes of the point that succeed first
        const char* text;     // the last error
    };
    const Case cases[] = {
        {"no buffer for the first initial accept", FaultPoint::InitialAccept, 0, "Posting initial accepts failed！"},
        {"no buffer for a later initial accept", FaultPoint::InitialAccept, 6, "Posting initial accepts failed！"},
        {"the first worker cannot start", FaultPoint::WorkerStart, 0, "Starting completion workers failed！"},
        {"the last worker cannot start", FaultPoint::WorkerStart, 3, "Starting completion workers failed！"},
    };
    const size_t threads = ThreadCount();
    for (const Case& tc : cases) {
        server.Faults().FailOnce(tc.point, tc.after);
        EXPECT_EQ(QdStartService(port), 0) << tc.what;
        EXPECT_EQ(LastError(), tc.text) << tc.what;
        // Nothing is left of it: no thread, no buffer, the port free, the service stopped.
        EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads; })) << tc.what;
        EXPECT_EQ(server.IoBuffersInUse(), 0u) << tc.what;
        EXPECT_EQ(server.ListeningPort(), 0) << tc.what;
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = Address(port, INADDR_ANY);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << tc.what;
        close(fd);
        // The next start serves devices.
        ASSERT_EQ(QdStartService(port), 1) << tc.what;
        DeviceSim dev(0x12345678);
        ASSERT_TRUE(dev.Connect(port)) << tc.what;
        EXPECT_TRUE(dev.Register()) << tc.what;
        QdStopService();
    }
    server.Faults().Clear();
}

TEST_F(Exports, ARegistrationWhoseReplyCannotBePostedIsClosedAndNotRegistered)
{
    quaylink::TheServer().Faults().FailOnce(quaylink::FaultPoint::SendPost);
    RawClient c;
    ASSERT_TRUE(c.Connect(port_));
    ASSERT_TRUE(c.Send(BuildRegistration(0x12345678, "13800138000")));
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_EQ(QdGetModemCount(), 0);
    EXPECT_EQ(quaylink::TheServer().QueuedRecords(), 0u);
    // Registering again, the device is answered and listed.
    RawClient again = Register(0x12345678);
    EXPECT_EQ(QdGetModemCount(), 1);
}

TEST_F(Exports, PortBitsAbove16AreIgnored)
{
    QdStopService();
    const uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    ASSERT_EQ(QdStartService(65536u + port), 1);
    EXPECT_EQ(quaylink::TheServer().ListeningPort(), port);
    DeviceSim dev(0x12345678);
    ASSERT_TRUE(dev.Connect(port));
    EXPECT_TRUE(dev.Register());
}

TEST_F(Exports, ListAndQueueBounds)
{
    ModemInfo m;
    std::memset(&m, 0xAB, sizeof m);
    EXPECT_EQ(QdGetModemByPosition(-1, &m), 0);
    EXPECT_EQ(QdGetModemByPosition(0, &m), 0);
    RawClient c = Register(0x12345678);
    EXPECT_EQ(QdGetModemByPosition(1, &m), 0);
    EXPECT_EQ(static_cast<unsigned char>(m.name[0]), 0xAB);
    EXPECT_EQ(QdGetModemByPosition(0, &m), 1);

    ASSERT_TRUE(WaitUntil([] { return quaylink::TheServer().QueuedRecords() == 1; }));
    DrainRecords();
    DataRecord r;
    std::memset(&r, 0xCD, sizeof r);
    EXPECT_EQ(QdGetNextData(&r, 0), 0);
    EXPECT_EQ(r.deviceKey, 0xCDCDCDCDu);
}

TEST_F(Exports, SendDataGoesOutUnchanged)
{
    DeviceSim dev(0x12345678);
    ASSERT_TRUE(dev.Connect(port_));
    ASSERT_TRUE(dev.Register());
    ASSERT_TRUE(WaitUntil([] { return QdGetModemCount() == 1; }));
    dev.TakeRaw();
    const Bytes frame = BuildFrameBytes(0x12345678, 0xD0, 0x10, Bytes{0x7E, 0x7D, 0x00});
    ASSERT_EQ(QdSendData(0x12345678, uint16_t(frame.size()), frame.data()), 1);
    ASSERT_TRUE(dev.WaitRawBytes(frame.size(), 3000));
    EXPECT_EQ(dev.RawReceived(), frame);
    auto f = dev.WaitFrameOf(0xD0, 0x10, 1000);
    ASSERT_TRUE(f.has_value());
    EXPECT_TRUE(f->checksumOk);
}

} // namespace
