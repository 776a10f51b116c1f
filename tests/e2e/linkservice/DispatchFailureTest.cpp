// A hook that throws: the worker writes what it caught to stderr, the connection
// concerned is closed and unlisted, the buffer the hook was handed goes back to the pool,
// and the service goes on serving the others.
#include "LinkTestUtil.h"

#include "tests/sim/DeviceSim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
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

// The hook of the device layer that throws.
enum class Hook { None, FirstRead, LaterRead, Closed, Error, SendDone };

// Throws from the device layer in the hook `throwsIn` (a later read: one of five bytes);
// what it throws depends on `thrown`.
class ThrowingServer : public quaylink::CTestServer {
public:
    std::atomic<int> thrown{0};
    std::atomic<Hook> throwsIn{Hook::None};

protected:
    void OnDeviceConnected(quaylink::ConnectionContext* c, quaylink::IoBuffer* read) override
    {
        ThrowIn(Hook::FirstRead, "a read of five bytes");
        CTestServer::OnDeviceConnected(c, read);
    }
    void OnFrameReceived(quaylink::ConnectionContext* c, quaylink::IoBuffer* read) override
    {
        if (read->length == 5)
            ThrowIn(Hook::LaterRead, "a read of five bytes");
        CTestServer::OnFrameReceived(c, read);
    }
    void OnDeviceClosed(quaylink::ConnectionContext* c, quaylink::IoBuffer* read) override
    {
        ThrowIn(Hook::Closed, "a closed connection");
        CTestServer::OnDeviceClosed(c, read);
    }
    void OnDeviceError(quaylink::ConnectionContext* c, quaylink::IoBuffer* read, int error) override
    {
        ThrowIn(Hook::Error, "a failed read");
        CTestServer::OnDeviceError(c, read, error);
    }
    void OnSendDone(quaylink::ConnectionContext* c, quaylink::IoBuffer* read) override
    {
        ThrowIn(Hook::SendDone, "a finished send");
        CTestServer::OnSendDone(c, read);
    }

private:
    void ThrowIn(Hook hook, const char* what)
    {
        if (throwsIn.load() != hook)
            return;
        if (thrown.load() == 0)
            throw std::runtime_error(what);
        throw 42;
    }
};

TEST(DispatchFailure, WhatAHookThrowsIsReportedAndItsConnectionClosed)
{
    auto server = std::make_unique<ThrowingServer>();
    ASSERT_EQ(server->Start(0, 50000, 200, 100, 4), 1);
    const uint16_t port = server->ListeningPort();
    // The initial accepts' buffers: what the service holds with no connection open.
    const size_t idleBuffers = server->IoBuffersInUse();
    const char sim[] = "13800000000";

    struct Case {
        const char* what;
        Hook hook;
        int thrown;
        const char* report;   // what stderr must show
    };
    const Case cases[] = {
        {"a standard exception from a later read", Hook::LaterRead, 0,
         "threw std::runtime_error: a read of five bytes; its connection is closed"},
        {"anything else from a later read", Hook::LaterRead, 1, "threw int; its connection is closed"},
        {"a standard exception from the first read", Hook::FirstRead, 0,
         "threw std::runtime_error: a read of five bytes; its connection is closed"},
        {"the hook of a closed connection", Hook::Closed, 0,
         "threw std::runtime_error: a closed connection; its connection is closed"},
        {"the hook of a failed read", Hook::Error, 1, "threw int; its connection is closed"},
        {"the hook of a finished send", Hook::SendDone, 0,
         "threw std::runtime_error: a finished send; its connection is closed"},
    };
    const std::vector<uint32_t> keys = PlainKeys(0x71000000, int(std::size(cases)) + 1, sim);
    size_t i = 0;
    for (const Case& tc : cases) {
        server->thrown = tc.thrown;
        server->throwsIn = tc.hook;
        StderrPipe err;
        DeviceSim dev(keys[i++], sim);
        ASSERT_TRUE(dev.Connect(port)) << tc.what;
        switch (tc.hook) {
        case Hook::FirstRead:
        case Hook::SendDone:
            ASSERT_TRUE(dev.SendRegistration()) << tc.what;
            EXPECT_TRUE(dev.WaitPeerClosed(5000)) << tc.what;
            break;
        default:
            ASSERT_TRUE(dev.Register()) << tc.what;
            ASSERT_TRUE(WaitUntil([&] { return server->GetModemCount() == 1; })) << tc.what;
            if (tc.hook == Hook::LaterRead) {
                ASSERT_TRUE(dev.SendRaw(Bytes{0x7E, 0x01, 0x02, 0x03, 0x7E})) << tc.what;
                EXPECT_TRUE(dev.WaitPeerClosed(5000)) << tc.what;
            } else if (tc.hook == Hook::Closed) {
                dev.Close();
            } else {
                dev.Abort();
            }
            break;
        }
        EXPECT_NE(err.WaitFor(tc.report).find(tc.report), std::string::npos) << tc.what;
        EXPECT_TRUE(WaitUntil([&] { return server->GetModemCount() == 0; })) << tc.what;
        // Every buffer of the connection came back; the accept it took was replaced.
        EXPECT_TRUE(WaitUntil([&] { return server->IoBuffersInUse() == idleBuffers; }))
            << tc.what << ": " << server->IoBuffersInUse() << " buffers in use, " << idleBuffers << " when idle";
    }
    server->throwsIn = Hook::None;

    // The others are served as before.
    DeviceSim other(keys[i], sim);
    ASSERT_TRUE(other.Connect(port));
    ASSERT_TRUE(other.Register());
    EXPECT_TRUE(WaitUntil([&] { return server->GetModemCount() == 1; }));
    const uint8_t probe[4] = {0x7E, 0x01, 0x02, 0x7E};
    other.TakeRaw();
    EXPECT_EQ(server->SendData(keys[i], 4, probe), 1);
    EXPECT_TRUE(other.WaitRawBytes(4, 3000));
    server->Stop();
    EXPECT_EQ(server->IoBuffersInUse(), 0u);
}

} // namespace
