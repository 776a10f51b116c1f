// The completion-port layer over loopback: posted packets, accepts that wait for the
// first bytes, receives and sends, aborts on close, the listen thread's events.
#include "platform/net/CompletionPort.h"
#include "platform/net/NetEvent.h"
#include "platform/net/Socket.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform::net;

namespace {

// Opens a blocking client connection on loopback and returns its descriptor, or -1. The caller
// closes it. The connection can succeed before the layer under test has accepted it, since the
// listen queue holds it.
int ConnectTo(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Gives each test a completion port with a listening socket attached under key 0. The test's own
// thread acts as the worker, so a completion waits until Next takes it.
class Port : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(port_.Valid());
        listen_ = CreateSocket();
        // Port 0 lets the system pick a free port, so runs don't collide; LocalPort can tell the
        // number after the bind.
        ASSERT_EQ(Bind(listen_, 0), 0);
        ASSERT_EQ(Listen(listen_, 16), 0);
        ASSERT_TRUE(Associate(port_, listen_, 0));
        number_ = LocalPort(listen_);
        ASSERT_NE(number_, 0);
    }
    void TearDown() override { CloseSocket(listen_); }

    // Waits on the port (this thread is its worker) for one completion.
    bool Next(Completion& c, int timeoutMs = 3000)
    {
        // The return value is ignored because a failed operation also comes with its Overlapped. A
        // null pointer is what marks a timeout.
        port_.GetQueuedCompletionStatus(c, timeoutMs);
        return c.overlapped != nullptr;
    }

    // An accepted socket whose first read ("hi") has completed.
    SocketHandle AcceptOne(int& client)
    {
        SocketHandle a = CreateSocket();
        // The operation writes into these two locals, so its completion has to be taken before
        // this function returns. The returned socket is not yet tied to the port; callers do that
        // with a key of their own.
        Overlapped ov;
        uint8_t buf[64];
        EXPECT_TRUE(PostAccept(listen_, a, &ov, buf, sizeof buf));
        client = ConnectTo(number_);
        EXPECT_EQ(send(client, "hi", 2, 0), 2);
        Completion c;
        EXPECT_TRUE(Next(c));
        EXPECT_EQ(c.overlapped, &ov);
        EXPECT_EQ(c.bytes, 2u);
        return a;
    }

    // Declared before the port, which is built on it and must be destroyed first.
    platform::VirtualClock clock_{0, 1700000000};
    CompletionPort port_{clock_};
    SocketHandle listen_ = kInvalidSocket;
    uint16_t number_ = 0;
};

TEST_F(Port, PostedPacketsReachEveryWorker)
{
    Completion c;
    EXPECT_FALSE(port_.GetQueuedCompletionStatus(c, 50));
    EXPECT_EQ(c.overlapped, nullptr);

    std::atomic<int> stopped{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            Completion w;
            // A failed operation still yields an Overlapped and keeps the worker going; a timeout
            // yields neither and ends the loop. That is why the stop packet is checked again
            // below.
            while (port_.GetQueuedCompletionStatus(w, 10000) || w.overlapped)
                if (w.bytes == kStopBytes)
                    break;
            if (w.bytes == kStopBytes && w.key == 0 && w.overlapped == nullptr)
                ++stopped;
        });
    // A packet wakes one worker, which then leaves, so four workers need four packets.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(port_.Post(kStopBytes, 0, nullptr));
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(stopped.load(), 4);
}

TEST_F(Port, AcceptCompletesWithTheFirstBytes)
{
    SocketHandle a = CreateSocket();
    EXPECT_EQ(ConnectTimeSeconds(a), 0xFFFFFFFFu);
    Overlapped ov;
    uint8_t buf[8192];
    // The accept offers 8192 - 64 = 8128 bytes for data, and the send below fills them to the last
    // one, buf[8127].
    ASSERT_TRUE(PostAccept(listen_, a, &ov, buf, 8192 - 64));
    int client = ConnectTo(number_);
    ASSERT_GE(client, 0);
    Completion c;
    EXPECT_FALSE(Next(c, 300));  // connected, but nothing sent yet
    // The time counts from the connection, even though the accept is still pending. This shows a
    // client that connects and stays silent. Advancing 301500 ms gives 301, as part seconds are
    // dropped.
    EXPECT_EQ(ConnectTimeSeconds(a), 0u);
    clock_.Advance(301500);
    EXPECT_EQ(ConnectTimeSeconds(a), 301u);

    std::vector<uint8_t> first(8128, 0x5A);
    ASSERT_EQ(send(client, first.data(), first.size(), 0), ssize_t(first.size()));
    ASSERT_TRUE(Next(c));
    EXPECT_TRUE(c.ok);
    // The accept was posted on the listening socket, so its completion carries that socket's key.
    EXPECT_EQ(c.key, 0u);
    EXPECT_EQ(c.overlapped, &ov);
    EXPECT_EQ(c.bytes, 8128u);
    EXPECT_EQ(buf[8127], 0x5A);
    CloseSocket(a);
    close(client);
}

TEST_F(Port, AcceptOfAClientThatClosesCompletesWithNothing)
{
    SocketHandle a = CreateSocket();
    Overlapped ov;
    uint8_t buf[64];
    ASSERT_TRUE(PostAccept(listen_, a, &ov, buf, sizeof buf));
    close(ConnectTo(number_));
    Completion c;
    ASSERT_TRUE(Next(c));
    // A client that leaves without sending is a success with 0 bytes, not an error, so a worker
    // has to look at the count as well as at ok.
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.bytes, 0u);
    CloseSocket(a);
}

TEST_F(Port, ReceiveSendAndPeerClose)
{
    int client;
    SocketHandle a = AcceptOne(client);
    ASSERT_TRUE(Associate(port_, a, 7));

    Overlapped rov;
    uint8_t rbuf[8192];
    ASSERT_TRUE(PostRecv(a, &rov, rbuf, sizeof rbuf));
    EXPECT_FALSE(PostRecv(a, &rov, rbuf, sizeof rbuf)); // one at a time
    ASSERT_EQ(send(client, "abcdef", 6, 0), 6);
    Completion c;
    ASSERT_TRUE(Next(c));
    EXPECT_EQ(c.key, 7u);
    EXPECT_EQ(c.bytes, 6u);
    EXPECT_EQ(std::memcmp(rbuf, "abcdef", 6), 0);

    // A send far larger than the socket buffers completes once all of it was taken.
    std::vector<uint8_t> big(8 << 20);
    // A varying pattern, so that lost or reordered bytes show up in the comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 13);
    std::vector<uint8_t> got;
    // The peer must read while the send is in progress: 8 MB doesn't fit in the socket buffers,
    // and the completion comes after the last byte was taken. The vector is compared after the
    // join, when the thread no longer writes to it.
    std::thread reader([&] {
        uint8_t b[65536];
        while (got.size() < big.size()) {
            ssize_t n = recv(client, b, sizeof b, 0);
            if (n <= 0)
                break;
            got.insert(got.end(), b, b + n);
        }
    });
    Overlapped sov;
    ASSERT_TRUE(PostSend(a, &sov, big.data(), uint32_t(big.size())));
    ASSERT_TRUE(Next(c, 10000));
    EXPECT_EQ(c.overlapped, &sov);
    EXPECT_EQ(c.bytes, big.size());
    reader.join();
    EXPECT_EQ(got, big);

    // The Overlapped can be used again because its earlier completion has been taken.
    ASSERT_TRUE(PostRecv(a, &rov, rbuf, sizeof rbuf));
    close(client);
    ASSERT_TRUE(Next(c));
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.bytes, 0u);
    CloseSocket(a);
}

TEST_F(Port, CloseAbortsWhatIsPendingAndStaleHandlesFail)
{
    int client;
    SocketHandle a = AcceptOne(client);
    ASSERT_TRUE(Associate(port_, a, 9));
    // With linger zero the close sends a reset, so the peer's recv fails below instead of
    // returning 0 for an orderly end.
    ASSERT_TRUE(SetLingerZero(a));
    Overlapped rov;
    uint8_t rbuf[64];
    ASSERT_TRUE(PostRecv(a, &rov, rbuf, sizeof rbuf));
    CloseSocket(a);
    Completion c;
    // Closing does not swallow the pending receive: it comes back as aborted under the socket's
    // key 9. Its Overlapped and buffer must stay alive until then.
    ASSERT_TRUE(Next(c));
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.overlapped, &rov);
    EXPECT_EQ(rov.error, kErrorAborted);
    EXPECT_EQ(c.key, 9u);
    // The peer sees a reset.
    uint8_t b;
    EXPECT_LT(recv(client, &b, 1, 0), 0);
    close(client);

    EXPECT_FALSE(PostRecv(a, &rov, rbuf, sizeof rbuf));
    EXPECT_FALSE(PostSend(a, &rov, rbuf, 1));
    EXPECT_FALSE(QueueSend(a, rbuf, 1, 1024));
    EXPECT_EQ(ConnectTimeSeconds(a), 0xFFFFFFFFu);
    CloseSocket(a);  // twice is harmless

    // Accepts still waiting end with the listen socket, connected or not.
    SocketHandle waiting = CreateSocket(), connected = CreateSocket();
    Overlapped ov1, ov2;
    uint8_t b1[64], b2[64];
    // The first accept is posted alone and given time to take the silent client. The second then
    // has no connection, so the close meets one accept in either state.
    ASSERT_TRUE(PostAccept(listen_, connected, &ov1, b1, sizeof b1));
    int silent = ConnectTo(number_);
    EXPECT_FALSE(Next(c, 200));
    ASSERT_TRUE(PostAccept(listen_, waiting, &ov2, b2, sizeof b2));
    CloseSocket(listen_);
    int aborted = 0;
    while (Next(c, 500))
        aborted += (!c.ok && c.overlapped->error == kErrorAborted) ? 1 : 0;
    EXPECT_EQ(aborted, 2);
    close(silent);
    CloseSocket(waiting);
    CloseSocket(connected);
}

TEST_F(Port, QueuedSendsAreTakenWholeOrRefusedAndLeaveInOrder)
{
    int client;
    SocketHandle a = AcceptOne(client);
    ASSERT_TRUE(Associate(port_, a, 3));
    // The peer reads nothing: the system's buffers fill, then the backlog.
    constexpr size_t kLimit = 64 * 1024;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> chunk(1000);
    int taken = 0;
    // The cap ends the loop after 100 MB if the limit is not enforced, and the assertion below
    // then fails.
    for (; taken < 100000; ++taken) {
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = uint8_t(taken * 7 + i);
        // The chunk is refilled on the next turn while earlier bytes still wait, so the queue
        // needs its own copy; the final comparison would show otherwise.
        if (!QueueSend(a, chunk.data(), uint32_t(chunk.size()), kLimit))
            break;
        expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    ASSERT_LT(taken, 100000);
    const size_t waiting = QueuedSendBytes(a);
    EXPECT_LE(waiting, kLimit);
    // A chunk of 1000 is refused when it would pass 65536, so at the refusal more than 64536 bytes
    // are waiting.
    EXPECT_GT(waiting, kLimit - chunk.size());
    // A refusal takes nothing; a smaller piece that fits is still taken.
    EXPECT_FALSE(QueueSend(a, chunk.data(), uint32_t(chunk.size()), kLimit));
    EXPECT_EQ(QueuedSendBytes(a), waiting);
    const uint8_t tail[3] = {0xA1, 0xA2, 0xA3};
    // Up to 999 bytes may be free, but possibly fewer than three, so the small piece is sent when
    // it fits.
    if (waiting + sizeof tail <= kLimit) {
        ASSERT_TRUE(QueueSend(a, tail, sizeof tail, kLimit));
        expected.insert(expected.end(), tail, tail + sizeof tail);
    }
    // A posted send goes behind everything queued and completes once it has left.
    const uint8_t posted[5] = {1, 2, 3, 4, 5};
    Overlapped sov;
    ASSERT_TRUE(PostSend(a, &sov, posted, sizeof posted));
    expected.insert(expected.end(), posted, posted + sizeof posted);
    Completion c;
    // The posted send can't complete while the peer reads nothing, since the queue ahead of it is
    // stuck.
    EXPECT_FALSE(Next(c, 100));

    std::vector<uint8_t> got;
    std::thread reader([&] {
        uint8_t b[65536];
        while (got.size() < expected.size()) {
            ssize_t n = recv(client, b, sizeof b, 0);
            if (n <= 0)
                break;
            got.insert(got.end(), b, b + n);
        }
    });
    ASSERT_TRUE(Next(c, 10000));
    EXPECT_EQ(c.overlapped, &sov);
    // The completion counts its own five bytes, not the queued ones that left before them.
    EXPECT_EQ(c.bytes, sizeof posted);
    reader.join();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(QueuedSendBytes(a), 0u);
    EXPECT_TRUE(QueueSend(a, chunk.data(), uint32_t(chunk.size()), kLimit));

    // A close drops what still waits; the handle then refuses.
    std::vector<uint8_t> big(kLimit, 0x41);
    // The peer has stopped reading, so this fills the buffers and the backlog again until a piece
    // is refused.
    while (QueueSend(a, big.data(), 1024, kLimit)) {
    }
    CloseSocket(a);
    EXPECT_EQ(QueuedSendBytes(a), 0u);
    EXPECT_FALSE(QueueSend(a, big.data(), 1, kLimit));
    close(client);
}

// A wait returns the index of the event that ended it and clears that event, so one Set satisfies
// one wait. A Reset before the wait cancels the Set, and waiting on no events is reported as a
// failure, not as a timeout.
TEST(NetEvent, WaitsForEitherAndResets)
{
    NetEvent a, b;
    NetEvent* both[2] = {&a, &b};
    EXPECT_EQ(WaitForEvents(both, 2, 20), kWaitTimeout);
    b.Set();
    EXPECT_EQ(WaitForEvents(both, 2, 1000), 1);
    EXPECT_EQ(WaitForEvents(both, 2, 20), kWaitTimeout);  // automatic reset
    std::thread setter([&] { a.Set(); });
    EXPECT_EQ(WaitForEvents(both, 2, 5000), 0);
    setter.join();
    a.Set();
    a.Reset();
    EXPECT_EQ(WaitForEvents(both, 2, 20), kWaitTimeout);
    EXPECT_EQ(WaitForEvents(both, 0, 20), kWaitFailed);
}

} // namespace
