#include "tests/sim/DeviceSim.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessaly::sim {

namespace {

using Clock = std::chrono::steady_clock;

bool ToAddress(const std::string& text, uint16_t port, sockaddr_in& out)
{
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    // inet_pton takes numeric IPv4 only, so a host name such as "localhost" fails here.
    return inet_pton(AF_INET, text.c_str(), &out.sin_addr) == 1;
}

// Loopback only: the simulator never talks to another host.
bool IsLoopback(const sockaddr_in& a) { return (ntohl(a.sin_addr.s_addr) >> 24) == 127; }

// Returns a connected socket or -1. It is non-blocking only while connecting, so that timeoutMs
// can limit the wait; WriteAll relies on getting it back blocking, since it treats EAGAIN as a
// failure.
int ConnectSocket(const std::string& host, uint16_t port, const std::string& source, int timeoutMs)
{
    sockaddr_in to{};
    if (!ToAddress(host, port, to) || !IsLoopback(to))
        return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (!source.empty()) {
        sockaddr_in from{};
        // With this option bind fixes only the address and the port is chosen at connect, so many
        // sockets can share a source address without using up its ports.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        if (!ToAddress(source, 0, from) || !IsLoopback(from) ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            return -1;
        }
    }
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        // Stays a failure unless the socket becomes ready and SO_ERROR is 0. Readiness alone
        // proves nothing, because a refused connection also wakes the poll.
        rc = -1;
        if (::poll(&p, 1, timeoutMs) == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                rc = 0;
        }
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

DeviceSim::DeviceSim(uint32_t key, std::string simText) : key_(key), simText_(std::move(simText)) {}

// The receiver must be joined before the members go, because destroying a joinable std::thread
// terminates the program.
DeviceSim::~DeviceSim() { Close(); }

bool DeviceSim::Connect(uint16_t port, const std::string& source, int timeoutMs, const std::string& host)
{
    std::lock_guard<std::mutex> life(lifecycleMutex_);
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (fd_ >= 0 && !peerClosed_)
            return false;
    }
    // A connection that the centre closed is let go first: a device connects again.
    DisconnectLocked(true);
    const int fd = ConnectSocket(host, port, source, timeoutMs);
    return fd >= 0 && Attach(fd, false);
}

bool DeviceSim::ConnectUdp(uint16_t port, const std::string& source, const std::string& host)
{
    std::lock_guard<std::mutex> life(lifecycleMutex_);
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (fd_ >= 0 && !peerClosed_)
            return false;
    }
    DisconnectLocked(true);
    sockaddr_in to{}, from{};
    if (!ToAddress(host, port, to) || !IsLoopback(to))
        return false;
    if (!source.empty() && (!ToAddress(source, 0, from) || !IsLoopback(from)))
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if ((!source.empty() && ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return false;
    }
    return Attach(fd, true);
}

bool DeviceSim::Attach(int fd, bool udp)
{
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        ::close(fd);
        return false;
    }
    {
        std::lock_guard<std::mutex> send(sendMutex_);
        std::lock_guard<std::mutex> lock(mu_);
        fd_ = fd;
        udp_ = udp;
        wakeFd_ = wake;
        frames_.clear();
        raw_.clear();
        totalReceived_ = 0;
        badFrames_ = 0;
        peerClosed_ = false;
    }
    receiver_ = std::thread([this, fd, udp] { ReceiveLoop(fd, udp); });
    return true;
}

bool DeviceSim::Udp() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return udp_;
}

bool DeviceSim::Connected() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return fd_ >= 0 && !peerClosed_;
}

uint16_t DeviceSim::LocalPort() const
{
    std::lock_guard<std::mutex> lock(mu_);
    if (fd_ < 0)
        return 0;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

void DeviceSim::ReceiveLoop(int fd, bool udp)
{
    int wake;
    {
        std::lock_guard<std::mutex> lock(mu_);
        wake = wakeFd_;
    }
    FrameCutter cutter;
    std::vector<Bytes> spans;
    uint8_t buf[8192];
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        const int n = ::poll(p, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (p[1].revents != 0)
            return;  // Close or Abort: not a close by the peer
        const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // A datagram socket has no end: an empty datagram is one, and a refusal (no
        // service on the port yet) only says that a datagram was lost.
        if (udp && (got == 0 || (got < 0 && errno == ECONNREFUSED)))
            continue;
        if (got <= 0)
            break;
        spans.clear();
        if (udp)
            cutter.Reset();  // a frame never spans two datagrams
        cutter.Feed(buf, size_t(got), spans);
        FrameHandler handler;
        {
            std::lock_guard<std::mutex> lock(mu_);
            raw_.insert(raw_.end(), buf, buf + got);
            totalReceived_ += size_t(got);
            handler = handler_;
        }
        for (const Bytes& span : spans) {
            std::optional<Frame> f = DecodeFrame(span);
            if (f && handler && handler(*this, *f))
                continue;
            std::lock_guard<std::mutex> lock(mu_);
            if (f)
                frames_.push_back(std::move(*f));
            else
                ++badFrames_;
        }
        cv_.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(mu_);
        peerClosed_ = true;
    }
    cv_.notify_all();
}

void DeviceSim::StopReceiver()
{
    int wake;
    {
        std::lock_guard<std::mutex> lock(mu_);
        wake = wakeFd_;
    }
    if (wake >= 0) {
        // An eventfd takes an 8-byte count. The loop never reads it, so it stays readable and the
        // wake-up holds even if the thread is busy when it is written.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t w = ::write(wake, &one, sizeof one);
    }
    // Joined without mu_, which the thread may still need in order to finish.
    if (receiver_.joinable())
        receiver_.join();
    std::lock_guard<std::mutex> lock(mu_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    wakeFd_ = -1;
}

void DeviceSim::Close() { Disconnect(false); }

void DeviceSim::Abort() { Disconnect(true); }

void DeviceSim::Disconnect(bool reset)
{
    std::lock_guard<std::mutex> life(lifecycleMutex_);
    DisconnectLocked(reset);
}

void DeviceSim::DisconnectLocked(bool reset)
{
    int fd;
    {
        std::lock_guard<std::mutex> lock(mu_);
        fd = fd_;
    }
    if (fd >= 0 && !reset)
        ::shutdown(fd, SHUT_WR);  // FIN now; a send racing with it fails cleanly
    // The receive thread ends before the descriptor goes; no send lock is held meanwhile,
    // so a frame handler that is sending finishes first.
    StopReceiver();
    // Waits for a sender in progress, so the descriptor is not closed and its number reused in the
    // middle of a write.
    std::lock_guard<std::mutex> send(sendMutex_);
    std::lock_guard<std::mutex> lock(mu_);
    if (fd_ >= 0) {
        if (reset) {
            // Linger on with zero seconds makes close drop unsent data and send a reset instead of
            // a FIN.
            const linger l{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(fd_);
    }
    // Queued frames, raw bytes and counters stay readable until the next successful Connect clears
    // them.
    fd_ = -1;
}

bool DeviceSim::WriteAll(const uint8_t* bytes, size_t n)
{
    int fd;
    bool udp;
    {
        std::lock_guard<std::mutex> lock(mu_);
        fd = fd_;
        udp = udp_;
    }
    if (fd < 0)
        return false;
    int refusals = 0;
    while (n > 0) {
        const ssize_t w = ::send(fd, bytes, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        // The refusal of an earlier datagram is reported once, by this send: try again.
        if (w < 0 && udp && errno == ECONNREFUSED && refusals++ == 0)
            continue;
        if (w <= 0)
            return false;
        bytes += w;
        n -= size_t(w);
    }
    return true;
}

bool DeviceSim::SendRaw(const uint8_t* bytes, size_t n)
{
    std::lock_guard<std::mutex> send(sendMutex_);
    return WriteAll(bytes, n);
}

bool DeviceSim::SendRaw(const Bytes& bytes) { return SendRaw(bytes.data(), bytes.size()); }

bool DeviceSim::SendFrame(uint8_t cls, uint8_t cmd, const Bytes& data, uint16_t version)
{
    return SendRaw(BuildFrameBytes(key_, cls, cmd, data, version));
}

bool DeviceSim::SendRegistration() { return SendRaw(BuildRegistration(key_, simText_)); }

bool DeviceSim::SendHeartbeat() { return SendRaw(BuildHeartbeat(key_)); }

bool DeviceSim::SendDataReport(const Bytes& ioStateData)
{
    return SendFrame(kClassDevice, kCmdDataReport, ioStateData);
}

bool DeviceSim::SendAlarm(const Bytes& alarmData) { return SendFrame(kClassDevice, kCmdAlarmReport, alarmData); }

bool DeviceSim::SendSplit(const Bytes& bytes, const std::vector<size_t>& pieces, int gapMs)
{
    // Held through the pauses too, so a frame from another thread cannot land between two pieces.
    std::lock_guard<std::mutex> send(sendMutex_);
    size_t at = 0;
    for (size_t piece : pieces) {
        if (at >= bytes.size())
            break;
        // For 35 bytes, pieces {10, 40} are sent as 10 and 25; pieces {10, 5} leave 20 for the
        // last write.
        const size_t n = std::min(piece, bytes.size() - at);
        if (!WriteAll(bytes.data() + at, n))
            return false;
        at += n;
        if (gapMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
    return at >= bytes.size() || WriteAll(bytes.data() + at, bytes.size() - at);
}

bool DeviceSim::Register(int timeoutMs)
{
    if (!SendRegistration())
        return false;
    return WaitFrameOf(kClassCommand, kCmdRegistration, timeoutMs).has_value();
}

// match runs with mu_ held, so it must not call members of this object that lock mu_, such as
// QueuedFrames.
std::optional<Frame> DeviceSim::WaitFrameWhere(const std::function<bool(const Frame&)>& match, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mu_);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::optional<Frame> found;
    // The predicate itself removes the frame. It runs before the first sleep, so a frame already
    // queued is returned even with a timeout of 0.
    auto take = [&] {
        for (auto it = frames_.begin(); it != frames_.end(); ++it) {
            if (match(*it)) {
                found = std::move(*it);
                frames_.erase(it);
                return true;
            }
        }
        // Reached only after the scan, so frames queued before the close are still handed out.
        return peerClosed_;  // nothing more will come
    };
    cv_.wait_until(lock, deadline, take);
    return found;
}

std::optional<Frame> DeviceSim::WaitFrame(int timeoutMs)
{
    return WaitFrameWhere([](const Frame&) { return true; }, timeoutMs);
}

std::optional<Frame> DeviceSim::WaitFrameOf(uint8_t cls, uint8_t cmd, int timeoutMs)
{
    return WaitFrameWhere([cls, cmd](const Frame& f) { return f.cls == cls && f.cmd == cmd; }, timeoutMs);
}

std::vector<Frame> DeviceSim::TakeFrames()
{
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Frame> out(std::make_move_iterator(frames_.begin()), std::make_move_iterator(frames_.end()));
    frames_.clear();
    return out;
}

size_t DeviceSim::QueuedFrames() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return frames_.size();
}

size_t DeviceSim::BadFrames() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return badFrames_;
}

Bytes DeviceSim::RawReceived() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return raw_;
}

Bytes DeviceSim::TakeRaw()
{
    std::lock_guard<std::mutex> lock(mu_);
    Bytes out;
    out.swap(raw_);
    return out;
}

size_t DeviceSim::TotalReceived() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return totalReceived_;
}

// Counts from the connect, and TakeRaw does not lower the total: after 35 bytes were taken,
// waiting for 50 needs 15 more. A close by the peer ends the wait early, and the second test then
// decides the result.
bool DeviceSim::WaitRawBytes(size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return totalReceived_ >= n || peerClosed_; }) &&
           totalReceived_ >= n;
}

bool DeviceSim::PeerClosed() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return peerClosed_;
}

bool DeviceSim::WaitPeerClosed(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return peerClosed_; });
}

void DeviceSim::SetFrameHandler(FrameHandler handler)
{
    std::lock_guard<std::mutex> lock(mu_);
    // Frames of a read already being handed out still go to the earlier handler.
    handler_ = std::move(handler);
}

} // namespace tessaly::sim
