// Helpers of the link-service tests: the service on a free loopback port, a plain
// blocking client for tests that need many connections without a thread each, and a
// wait for a condition that the service's threads bring about.
#pragma once

#include "linkservice/Quaylink.h"
#include "linkservice/TestServer.h"
#include "tests/fixtures/LoopbackPort.h"
#include "tests/sim/DeviceFrames.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace linktest {

using tessaly::sim::Bytes;

// Polls `done` every few milliseconds until it holds or timeoutMs pass.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline sockaddr_in Address(uint16_t port, uint32_t host = INADDR_LOOPBACK)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(host);
    return a;
}

// A loopback port that is free at this moment.
inline uint16_t FreePort() { return uint16_t(tessaly::fixtures::FreeLoopbackPort(SOCK_STREAM)); }

// n keys from `base` up whose registration needs no escape (the service only knows
// a registration by its end flag at byte 34).
inline std::vector<uint32_t> PlainKeys(uint32_t base, int n, const std::string& sim = "13800138000")
{
    std::vector<uint32_t> keys;
    for (uint32_t k = base; int(keys.size()) < n; ++k)
        if (tessaly::sim::RegistrationIsPlain(k, sim))
            keys.push_back(k);
    return keys;
}

// Starts the service on a free port; returns the port (0 on failure).
inline uint16_t StartOnFreePort()
{
    if (QdStartService(0) != 1)
        return 0;
    return quaylink::TheServer().ListeningPort();
}

inline std::string LastError(int size = 256)
{
    std::vector<char> buf(size_t(size > 0 ? size : 1), 'x');
    QdGetLastError(buf.data(), size);
    return std::string(buf.data());
}

inline std::vector<DataRecord> DrainRecords()
{
    std::vector<DataRecord> out;
    DataRecord r;
    while (QdGetNextData(&r, 0) == 1)
        out.push_back(r);
    return out;
}

inline int PositionOf(uint32_t key)
{
    ModemInfo m;
    for (int i = 0; QdGetModemByPosition(i, &m) == 1; ++i)
        if (m.deviceKey == key)
            return i;
    return -1;
}

// A blocking loopback client without a thread.
class RawClient {
public:
    RawClient() = default;
    ~RawClient() { Close(); }
    RawClient(RawClient&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    RawClient& operator=(RawClient&& o) noexcept
    {
        std::swap(fd_, o.fd_);
        return *this;
    }

    // rcvbuf > 0: a small receive window, set before connecting.
    bool Connect(uint16_t port, int rcvbuf = 0)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return false;
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (rcvbuf > 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in a = Address(port);
        return connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    bool Send(const Bytes& b) { return Send(b.data(), b.size()); }
    bool Send(const uint8_t* p, size_t n)
    {
        while (n > 0) {
            ssize_t w = send(fd_, p, n, MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            p += w;
            n -= size_t(w);
        }
        return true;
    }
    // Reads exactly n bytes within timeoutMs.
    bool ReadExact(Bytes& out, size_t n, int timeoutMs = 5000)
    {
        out.clear();
        const auto end = Deadline(timeoutMs);
        uint8_t buf[4096];
        while (out.size() < n) {
            if (!WaitReadable(end))
                return false;
            ssize_t r = recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
            if (r <= 0)
                return false;
            out.insert(out.end(), buf, buf + r);
        }
        return true;
    }
    // True once the peer closed (EOF or reset) within timeoutMs; received bytes are skipped.
    bool WaitClosed(int timeoutMs = 5000)
    {
        const auto end = Deadline(timeoutMs);
        uint8_t buf[4096];
        while (WaitReadable(end))
            if (recv(fd_, buf, sizeof buf, 0) <= 0)
                return true;
        return false;
    }
    void Abort()
    {
        if (fd_ >= 0) {
            linger lg{1, 0};
            setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        }
        Close();
    }
    void Close()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    int Fd() const { return fd_; }

private:
    using Steady = std::chrono::steady_clock;
    static Steady::time_point Deadline(int ms) { return Steady::now() + std::chrono::milliseconds(ms); }
    bool WaitReadable(Steady::time_point end) const
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Steady::now()).count();
        pollfd p{fd_, POLLIN, 0};
        return left > 0 && poll(&p, 1, int(left)) > 0;
    }

    int fd_ = -1;
};

} // namespace linktest
