#include "tests/sim/DeviceSim.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tessaly::sim;

namespace {

// The result of ParseHex is dereferenced unchecked, so only well-formed hex literals may be
// passed.
Bytes Hex(const char* text) { return *ParseHex(text); }

TEST(DeviceFrames, BuildsFramesAsTheDeviceSendsThem)
{
    struct Case {
        const char* name;
        Bytes built;
        const char* wire;
    };
    // The decimal digits of the device number become the hex digits of the key, so 12345678 gives
    // 0x12345678 and goes out as 12 34 56 78.
    const uint32_t key = KeyFromDeviceNumber(12345678);
    // The sum is the low byte of all unescaped bytes between the flags. For the heartbeat they add
    // up to 0x16F, giving 6F. In the second case the data byte counts as 7E, not as 7D 01: the
    // total is 0x1FE, giving FE. The length fields also count bytes before escaping.
    const Case cases[] = {
        {"heartbeat", BuildHeartbeat(key), "7E 00 02 00 08 12 34 56 78 50 01 00 00 6F 7E"},
        {"report number 7E is escaped", BuildFrameBytes(key, 0x50, 0x10, {0x7E}),
         "7E 00 02 00 09 12 34 56 78 50 10 00 01 7D 01 FE 7E"},
        {"version 1 upgrade frame", BuildFrameBytes(key, 0x55, 0x02, {0x7D}, 1),
         "7E 00 01 00 09 12 34 56 78 55 02 00 01 7D 02 F3 7E"},
        {"registration pads the SIM text with blanks", BuildRegistration(key, "1380013800"),
         "7E 00 02 00 1C 12 34 56 78 50 00 00 14 31 33 38 30 30 31 33 38 30 30 "
         "20 20 20 20 20 20 20 20 20 20 CE 7E"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToHex(c.built), ToHex(Hex(c.wire))) << c.name;
    // 15 bytes of framing and header plus the SIM text padded to 20 make 35, whether the number
    // has 10 or 11 digits.
    EXPECT_EQ(BuildRegistration(key, "13800138000").size(), 35u);
    EXPECT_EQ(KeyFromDeviceNumber(1), 0x00000001u);
    EXPECT_EQ(KeyFromDeviceNumber(99080000), 0x99080000u);
}

TEST(DeviceFrames, DecodesAndChecks)
{
    // The leading 0x7D has to be escaped on the wire, so this report also shows that decoding
    // restores a single byte.
    const Bytes report = BuildFrameBytes(0x12345678, 0x50, 0x10, BuildSimpleIoState(0x7D, -2, 1000));
    auto f = DecodeFrame(report);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->checksumOk);
    EXPECT_EQ(f->key, 0x12345678u);
    EXPECT_EQ(f->cls, 0x50);
    EXPECT_EQ(f->cmd, 0x10);
    EXPECT_EQ(f->version, 2);
    // The 8 covers the key (4), class and command (2) and the data length field (2). The 20 data
    // bytes here give 28.
    EXPECT_EQ(f->lengthField, f->data.size() + 8);
    EXPECT_EQ(f->dataLengthField, f->data.size());
    EXPECT_EQ(ToHex(f->data), "7D 01 01 01 01 00 00 03 E8 01 01 01 FF FF FF FE 00 00 03 E8");
    // The raw copy keeps the frame as received, escapes included, unlike the decoded data.
    EXPECT_EQ(f->raw, report);

    // The right sum is 6F. A wrong sum still yields a frame, with checksumOk false, while a
    // truncated frame or a missing start flag yields none.
    Bytes bad = Hex("7E 00 02 00 08 12 34 56 78 50 01 00 00 70 7E");
    auto g = DecodeFrame(bad);
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->checksumOk);
    EXPECT_FALSE(DecodeFrame(Hex("7E 00 02 00 08 12 34 56 78 50 01 00 7E")));
    EXPECT_FALSE(DecodeFrame(Hex("00 00 02 00 08 12 34 56 78 50 01 00 00 67 7E")));
}

TEST(DeviceFrames, CutterSplitsTheStream)
{
    const Bytes hb = BuildHeartbeat(0x12345678);
    // The centre's registration reply goes out unescaped; for 99 08 00 00 its sum is 7E.
    const Bytes reply = Hex("7E 00 02 00 09 99 08 00 00 D0 00 00 01 01 7E 7E");
    struct Case {
        const char* name;
        Bytes stream;
        size_t chunk;
        std::vector<Bytes> want;
    };
    Bytes two = hb;
    two.insert(two.end(), hb.begin(), hb.end());
    // The heartbeat is appended without its own first flag, so the second 7E here is its start and
    // the first one is surplus.
    Bytes noise = Hex("41 42 7E 7E");
    noise.insert(noise.end(), hb.begin() + 1, hb.end());
    Bytes replyThenHb = reply;
    replyThenHb.insert(replyThenHb.end(), hb.begin(), hb.end());
    const Case cases[] = {
        {"two frames in one read", two, two.size(), {hb, hb}},
        {"byte by byte", two, 1, {hb, hb}},
        {"noise and doubled flag before a frame", noise, 3, {hb}},
        {"reply whose sum is a flag", replyThenHb, 5, {reply, hb}},
    };
    for (const Case& c : cases) {
        FrameCutter cutter;
        std::vector<Bytes> out;
        // The chunk sizes make frames straddle Feed calls, so the cutter has to keep a partial
        // frame between them. The last chunk is cut to what is left.
        for (size_t at = 0; at < c.stream.size(); at += c.chunk)
            cutter.Feed(c.stream.data() + at, std::min(c.chunk, c.stream.size() - at), out);
        EXPECT_EQ(out, c.want) << c.name;
        // Nothing may stay behind once the last frame is out, or it would be taken as the start of
        // the next one.
        EXPECT_EQ(cutter.Pending(), 0u) << c.name;
    }
    auto r = DecodeFrame(reply);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->checksumOk);
}

// A one-connection centre on loopback: answers the registration, then hands every read
// to the test and closes when told.
class TinyCentre {
public:
    // The port is left at zero, so the system picks a free one, and getsockname reads it back for
    // the tests to connect to.
    TinyCentre()
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~TinyCentre()
    {
        if (conn_ >= 0)
            ::close(conn_);
        ::close(listen_);
    }
    void Accept() { conn_ = ::accept(listen_, nullptr, nullptr); }
    // A single recv may return only part of what was sent, so this loops until n bytes are in. The
    // result is shorter than n only when the peer closes or recv fails.
    Bytes Read(size_t n)
    {
        Bytes b(n);
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::recv(conn_, b.data() + got, n - got, 0);
            if (r <= 0)
                break;
            got += size_t(r);
        }
        b.resize(got);
        return b;
    }
    // MSG_NOSIGNAL turns a send to a closed peer into an error return; otherwise SIGPIPE would end
    // the test program.
    void Send(const Bytes& b) { ::send(conn_, b.data(), b.size(), MSG_NOSIGNAL); }
    void CloseConnection()
    {
        ::close(conn_);
        // Clearing the descriptor keeps the destructor from closing the same number twice.
        conn_ = -1;
    }
    uint16_t port = 0;

private:
    int listen_ = -1;
    int conn_ = -1;
};

TEST(DeviceSim, RegistersSendsAndSeesTheClose)
{
    TinyCentre centre;
    DeviceSim dev(KeyFromDeviceNumber(99080000), "13800138000");
    // The listening socket's backlog completes the connection, so Connect can return before Accept
    // is called on this same thread.
    ASSERT_TRUE(dev.Connect(centre.port, "127.0.0.2"));
    centre.Accept();

    // Register blocks until the centre's reply arrives, so the centre's side has to run on its own
    // thread.
    std::thread answer([&] {
        const Bytes reg = centre.Read(35);
        EXPECT_EQ(reg, BuildRegistration(dev.Key(), "13800138000"));
        centre.Send(Hex("7E 00 02 00 09 99 08 00 00 D0 00 00 01 01 7E 7E"));
        centre.Send(BuildFrameBytes(dev.Key(), 0xD0, 0x20, {'a', 't'}));
    });
    EXPECT_TRUE(dev.Register(3000));
    answer.join();
    auto at = dev.WaitFrameOf(0xD0, 0x20, 3000);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->DataText(), "at");
    // The registration reply is 16 bytes on the wire and counts too, although Register has already
    // used it up.
    EXPECT_EQ(dev.TotalReceived(), 16u + at->raw.size());

    const Bytes hb = BuildHeartbeat(dev.Key());
    ASSERT_TRUE(dev.SendSplit(hb, {4, 6}, 5));
    EXPECT_EQ(centre.Read(hb.size()), hb);

    // No frame is left at this point, so the registration reply was not also put in the queue.
    EXPECT_FALSE(dev.WaitFrame(20));
    centre.CloseConnection();
    EXPECT_TRUE(dev.WaitPeerClosed(3000));
    EXPECT_FALSE(dev.Connected());

    // The device connects again, as a modem does after losing its link.
    ASSERT_TRUE(dev.Connect(centre.port));
    centre.Accept();
    EXPECT_TRUE(dev.Connected());
    // The byte count starts again with each connection.
    EXPECT_EQ(dev.TotalReceived(), 0u);
    ASSERT_TRUE(dev.SendRegistration());
    EXPECT_EQ(centre.Read(35), BuildRegistration(dev.Key(), "13800138000"));
}

TEST(DeviceSim, HandlerAnswersOnTheReceiveThread)
{
    TinyCentre centre;
    DeviceSim dev(KeyFromDeviceNumber(12345678));
    // The handler's result decides where a frame goes: true means it has been dealt with, false
    // leaves it for WaitFrame. The AT frame is answered here, and the 0x24 frame falls through to
    // the queue.
    dev.SetFrameHandler([](DeviceSim& d, const Frame& f) {
        if (f.cls != 0xD0 || f.cmd != 0x20)
            return false;
        d.SendFrame(0x50, 0x20, {'O', 'K'});
        return true;
    });
    ASSERT_TRUE(dev.Connect(centre.port));
    centre.Accept();
    centre.Send(BuildFrameBytes(dev.Key(), 0xD0, 0x20, {'a', 't'}));
    centre.Send(BuildFrameBytes(dev.Key(), 0xD0, 0x24));
    const Bytes ok = BuildFrameBytes(dev.Key(), 0x50, 0x20, {'O', 'K'});
    EXPECT_EQ(centre.Read(ok.size()), ok);
    auto reset = dev.WaitFrame(3000);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->cmd, 0x24);
    EXPECT_EQ(dev.QueuedFrames(), 0u);
    dev.Close();
    // A closed connection makes recv return 0, so Read comes back empty.
    EXPECT_EQ(centre.Read(1).size(), 0u);  // FIN reached the centre
}

TEST(DeviceSim, ClosesWhileItsHandlerIsSending)
{
    TinyCentre centre;
    DeviceSim dev(KeyFromDeviceNumber(12345678));
    std::atomic<int> answered{0};
    dev.SetFrameHandler([&](DeviceSim& d, const Frame&) {
        d.SendHeartbeat();
        ++answered;
        return true;
    });
    ASSERT_TRUE(dev.Connect(centre.port));
    centre.Accept();
    Bytes burst;
    // 500 frames give the receive thread a long run of handler calls, so that Close can arrive
    // while one of them is sending.
    for (int i = 0; i < 500; ++i) {
        const Bytes f = BuildFrameBytes(dev.Key(), 0xD0, 0x01, {0x01});
        burst.insert(burst.end(), f.begin(), f.end());
    }
    centre.Send(burst);
    // Waiting for the first answer makes sure that the receive thread has entered the handler
    // before Close is called.
    while (answered.load() == 0)
        std::this_thread::yield();
    dev.Close();  // must not wait on a handler that waits on it
    EXPECT_FALSE(dev.Connected());
}

TEST(DeviceSim, RefusesAddressesOffLoopback)
{
    DeviceSim dev(1);
    EXPECT_FALSE(dev.Connect(9, "", 100, "10.0.0.1"));
    EXPECT_FALSE(dev.Connect(9, "192.168.0.1", 100));
    EXPECT_FALSE(dev.ConnectUdp(9, "", "10.0.0.1"));
    EXPECT_FALSE(dev.ConnectUdp(9, "192.168.0.1"));
}

// Over UDP every send is one datagram from the device's port, and every datagram the
// centre sends back is cut on its own: a frame cut short in one datagram is no start of
// the next.
TEST(DeviceSim, UdpSendsDatagramsAndCutsEachOnItsOwn)
{
    const int centre = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(centre, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(centre, reinterpret_cast<sockaddr*>(&a), &len), 0);

    DeviceSim dev(KeyFromDeviceNumber(12345678));
    ASSERT_TRUE(dev.ConnectUdp(ntohs(a.sin_port)));
    EXPECT_TRUE(dev.Udp());
    EXPECT_FALSE(dev.ConnectUdp(ntohs(a.sin_port)));  // already connected
    ASSERT_TRUE(dev.SendHeartbeat());
    ASSERT_TRUE(dev.SendRegistration());
    uint8_t buf[2048];
    sockaddr_in from{};
    len = sizeof from;
    EXPECT_EQ(recvfrom(centre, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len), 15);
    EXPECT_EQ(ntohs(from.sin_port), dev.LocalPort());
    EXPECT_EQ(recv(centre, buf, sizeof buf, 0), 35);

    const Bytes answer = BuildFrameBytes(dev.Key(), 0xD0, 0x01, {0x01});
    const Bytes cut(answer.begin(), answer.begin() + 6);
    ASSERT_EQ(sendto(centre, cut.data(), cut.size(), 0, reinterpret_cast<sockaddr*>(&from), len), 6);
    ASSERT_EQ(sendto(centre, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len),
              static_cast<ssize_t>(answer.size()));
    const auto f = dev.WaitFrame(2000);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->cmd, 0x01);
    EXPECT_EQ(f->raw, answer);
    EXPECT_EQ(dev.BadFrames(), 0u);
    dev.Close();
    EXPECT_FALSE(dev.Connected());
    close(centre);
}

} // namespace
