// A hook that throws: the worker writes what it caught to stderr, the connection
// concerned is closed and unlisted, and the service goes on serving the others.
#include "LinkTestUtil.h"

#include "tests/sim/DeviceSim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

using namespace linktest;
using tessaly::sim::DeviceSim;

namespace {

// The process's stderr, read back while the test runs.
class StderrPipe {
public:
    // The pipe takes the place of descriptor 2 for the whole process, so what the worker threads
    // write lands here too. If pipe fails, both descriptors stay -1 and the destructor has nothing
    // to undo.
    StderrPipe()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        read_ = fds[0];
        saved_ = dup(2);
        dup2(fds[1], 2);
        close(fds[1]);
    }
    ~StderrPipe()
    {
        if (saved_ >= 0) {
            // The real stderr goes back first, so that nothing is written to a pipe whose read end
            // is already closed.
            dup2(saved_, 2);
            close(saved_);
        }
        if (read_ >= 0)
            close(read_);
    }
    // What has been written so far, once it holds `needle` or timeoutMs have passed.
    std::string WaitFor(const std::string& needle, int timeoutMs = 5000)
    {
        // One deadline covers all the rounds; each poll gets only the time that is left.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (text_.find(needle) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd p{read_, POLLIN, 0};
            // The time left is tested first, because poll takes a negative timeout as no limit at
            // all.
            if (left <= 0 || poll(&p, 1, int(left)) <= 0)
                break;
            char buf[512];
            const ssize_t n = read(read_, buf, sizeof buf);
            if (n <= 0)
                break;
            // The text is gathered across reads, so a message split over two of them is still
            // found.
            text_.append(buf, size_t(n));
        }
        return text_;
    }

private:
    int read_ = -1;
    int saved_ = -1;
    std::string text_;
};

// Throws from the device layer: on the first read of one key, and on every later read of
// five bytes; what it throws depends on `thrown`.
class ThrowingServer : public quaylink::CTestServer {
public:
    // Both are atomic because the test thread sets them while the server's threads read them.
    std::atomic<int> thrown{0};
    std::atomic<uint32_t> throwsOnFirstRead{0};

protected:
    void OnDeviceConnected(quaylink::ConnectionContext* c, quaylink::IoBuffer* read) override
    {
        // The key sits in bytes 5 to 8, high byte first: 71 00 00 05 reads as 0x71000005. Hence
        // the read must hold at least nine bytes before it is looked at.
        if (read->length >= 9 && (uint32_t(read->data[5]) << 24 | uint32_t(read->data[6]) << 16 |
                                  uint32_t(read->data[7]) << 8 | read->data[8]) == throwsOnFirstRead.load())
            Throw();
        CTestServer::OnDeviceConnected(c, read);
    }
    void OnFrameReceived(quaylink::ConnectionContext* c, quaylink::IoBuffer* read) override
    {
        if (read->length == 5)
            Throw();
        CTestServer::OnFrameReceived(c, read);
    }

private:
    void Throw()
    {
        if (thrown.load() == 0)
            throw std::runtime_error("a read of five bytes");
        throw 42;
    }
};

TEST(DispatchFailure, WhatAHookThrowsIsReportedAndItsConnectionClosed)
{
    auto server = std::make_unique<ThrowingServer>();
    ASSERT_EQ(server->Start(0, 50000, 200, 100, 4), 1);
    const uint16_t port = server->ListeningPort();
    const char sim[] = "13800000000";
    // Keys 0 and 1 go to the two later-read cases, 2 to the device that must still be served, and
    // 3 to the first-read case.
    const std::vector<uint32_t> keys = PlainKeys(0x71000000, 4, sim);
    server->throwsOnFirstRead = keys[3];

    struct Case {
        const char* what;
        int thrown;
        bool onFirstRead;
        const char* report;   // what stderr must show
    };
    const Case cases[] = {
        {"a standard exception from a later read", 0, false,
         "threw std::runtime_error: a read of five bytes; its connection is closed"},
        {"anything else from a later read", 1, false, "threw int; its connection is closed"},
        {"a standard exception from the first read", 0, true,
         "threw std::runtime_error: a read of five bytes; its connection is closed"},
    };
    size_t i = 0;
    for (const Case& tc : cases) {
        server->thrown = tc.thrown;
        // Each case gets a fresh pipe: the first and third expect the same text, so leftover
        // output could let the third pass without a new report.
        StderrPipe err;
        DeviceSim dev(tc.onFirstRead ? keys[3] : keys[i++], sim);
        ASSERT_TRUE(dev.Connect(port)) << tc.what;
        if (tc.onFirstRead) {
            // The registration is only sent, not completed, because the hook throws before the
            // base class handles it.
            ASSERT_TRUE(dev.SendRegistration()) << tc.what;
        } else {
            ASSERT_TRUE(dev.Register()) << tc.what;
            // Being listed first is what gives the later wait for a count of 0 its meaning.
            ASSERT_TRUE(WaitUntil([&] { return server->GetModemCount() == 1; })) << tc.what;
            // Exactly five bytes, the length on which OnFrameReceived throws.
            ASSERT_TRUE(dev.SendRaw(Bytes{0x7E, 0x01, 0x02, 0x03, 0x7E})) << tc.what;
        }
        EXPECT_TRUE(dev.WaitPeerClosed(5000)) << tc.what;
        EXPECT_NE(err.WaitFor(tc.report).find(tc.report), std::string::npos) << tc.what;
        EXPECT_TRUE(WaitUntil([&] { return server->GetModemCount() == 0; })) << tc.what;
    }

    // The others are served as before.
    DeviceSim other(keys[2], sim);
    ASSERT_TRUE(other.Connect(port));
    ASSERT_TRUE(other.Register());
    EXPECT_TRUE(WaitUntil([&] { return server->GetModemCount() == 1; }));
    const uint8_t probe[4] = {0x7E, 0x01, 0x02, 0x7E};
    // Drops what the registration left behind, so that the four bytes awaited below are the
    // probe's.
    other.TakeRaw();
    EXPECT_EQ(server->SendData(keys[2], 4, probe), 1);
    EXPECT_TRUE(other.WaitRawBytes(4, 3000));
    server->Stop();
}

} // namespace
