/*
 * Drives a set of simulated devices over non-blocking sockets from one epoll loop and measures how
 * fast a loopback server answers them. Register must come first, as SendReport passes over devices
 * that are not registered. RunRate then sends on a fixed timetable and collects latencies, while
 * RunCapacity sends as fast as a window of unconsumed frames allows. Both work through Poll, which
 * finishes connects, writes queued bytes and hands incoming data to Read, where registrations and
 * answers are counted. No thread is started and nothing is locked, so progress is made only while
 * one of these calls runs.
 */
#include "bench/LoadGenFleet.h"

#include "bench/LoadGen.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessaly::bench {

// Picks by rank without interpolation and turns nanoseconds into milliseconds. Five values with p
// = 0.5 give index 2, the middle one; p = 1 is held to the last index. nth_element reorders the
// caller's vector.
double Percentile(std::vector<int64_t>& v, double p)
{
    if (v.empty())
        return 0;
    const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return static_cast<double>(v[k]) / 1e6;
}

struct Fleet::Device {
    int fd = -1;
    // Equals the device's position in devices_; epoll events carry the same number to find the
    // device again.
    uint32_t index = 0;
    uint32_t key = 0;
    bool connected = false;
    bool registered = false;
    uint8_t nextNo = 0;
    // Send time by report number, 0 when no timed report is waiting. The byte-sized number wraps
    // after 256 reports, so a stamp still waiting by then is overwritten.
    int64_t sentNs[256] = {};
    sim::FrameCutter cutter;
    // Bytes the socket would not take yet; EPOLLOUT is asked for while any are left.
    sim::Bytes out;
};

Fleet::Fleet(uint16_t port, uint32_t firstNumber, int count, const std::string& source)
    : port_(port), source_(source)
{
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    uint32_t number = firstNumber;
    // Counts devices, not numbers, so the range of numbers used widens with each one skipped.
    while (static_cast<int>(devices_.size()) < count) {
        const uint32_t key = sim::KeyFromDeviceNumber(number++);
        // Only registrations that need no escaping are recognised by the service.
        if (!sim::RegistrationIsPlain(key, "13800000000"))
            continue;
        auto d = std::make_unique<Device>();
        d->key = key;
        d->index = static_cast<uint32_t>(devices_.size());
        devices_.push_back(std::move(d));
    }
}

Fleet::~Fleet()
{
    for (auto& d : devices_)
        Drop(*d);
    close(epoll_);
}

// At most 256 connects are under way at once. A place is freed when the connect ends, not when the
// registration is answered.
bool Fleet::Register(int timeoutMs)
{
    const int64_t t0 = MonotonicNs();
    const int64_t deadline = t0 + int64_t{timeoutMs} * 1000000;
    size_t next = 0;
    while (registered_ < static_cast<int>(devices_.size()) && MonotonicNs() < deadline) {
        while (next < devices_.size() && connecting_ < 256)
            StartConnect(static_cast<int>(next++));
        Poll(5);
    }
    registerSeconds_ = static_cast<double>(MonotonicNs() - t0) / 1e9;
    return registered_ == static_cast<int>(devices_.size());
}

void Fleet::RunRate(double rate, int seconds)
{
    ResetCounts();
    latencies_.clear();
    latencies_.reserve(static_cast<size_t>(rate * seconds * static_cast<double>(devices_.size())) + 16);
    const int n = static_cast<int>(devices_.size());
    // One timetable serves all devices: at 2 reports/s from each of 10000 devices the gap is 1e9 /
    // 2 / 10000 = 50000 ns.
    const double gapNs = 1e9 / rate / n;
    const int64_t t0 = MonotonicNs();
    const int64_t end = t0 + int64_t{seconds} * 1000000000;
    uint64_t j = 0;
    while (MonotonicNs() < end) {
        const int64_t now = MonotonicNs();
        // Due times are worked out from the start and not from the last send, so delays do not add
        // up. After a long Poll this loop sends all that has fallen due, device after device.
        while (t0 + static_cast<int64_t>(static_cast<double>(j) * gapNs) <= now) {
            SendReport(*devices_[j % static_cast<uint64_t>(n)], true);
            ++j;
        }
        Poll(0);
        const int64_t due = t0 + static_cast<int64_t>(static_cast<double>(j) * gapNs);
        // Sleeps only when the next report is more than 0.2 ms off; otherwise the loop spins, as
        // epoll's 1 ms wait would be too coarse.
        if (due > MonotonicNs() + 200000)
            Poll(1);
    }
    // Taken before the drain, so the up to 2 seconds spent waiting for late answers do not count
    // towards the sending time.
    rateSeconds_ = static_cast<double>(MonotonicNs() - t0) / 1e9;
    const int64_t drainEnd = MonotonicNs() + 2000000000;
    while (answers_ < sent_ && MonotonicNs() < drainEnd)
        Poll(5);
}

double Fleet::RunCapacity(int k, uint64_t window, const std::function<uint64_t()>& consumed, int timeoutMs)
{
    ResetCounts();
    // `consumed` may already be above 0 from earlier work, so only its rise from here on is
    // compared with sent_.
    const uint64_t base = consumed();
    const int64_t t0 = MonotonicNs();
    const int64_t deadline = t0 + int64_t{timeoutMs} * 1000000;
    for (int round = 0; round < k && MonotonicNs() < deadline; ++round) {
        for (auto& d : devices_) {
            // With a window of 1000 and 5000 sent, sending waits at 4000 consumed and goes on at
            // 4001. The signed difference stays correct if more is consumed than was sent here.
            // Polling meanwhile keeps the answers read.
            while (static_cast<int64_t>(sent_) - static_cast<int64_t>(consumed() - base) >=
                       static_cast<int64_t>(window) &&
                   MonotonicNs() < deadline)
                Poll(0);
            SendReport(*d, false);
        }
        Poll(0);
    }
    // The time returned includes the server's consuming of the last frames, unless the deadline
    // cuts this short.
    while (consumed() - base < sent_ && MonotonicNs() < deadline)
        Poll(1);
    return static_cast<double>(MonotonicNs() - t0) / 1e9;
}

void Fleet::ResetCounts()
{
    sent_ = 0;
    answers_ = 0;
}

void Fleet::StartConnect(int index)
{
    Device& d = *devices_[static_cast<size_t>(index)];
    d.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (d.fd < 0) {
        ++failed_;
        return;
    }
    const int one = 1;
    setsockopt(d.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, source_.c_str(), &src.sin_addr);
    bind(d.fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(port_);
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(d.fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0 && errno != EINPROGRESS) {
        Drop(d);
        ++failed_;
        return;
    }
    epoll_event ev{};
    // Writability is how a non-blocking connect reports its end, so EPOLLOUT is requested from the
    // start.
    ev.events = EPOLLIN | EPOLLOUT;
    ev.data.u32 = static_cast<uint32_t>(index);
    epoll_ctl(epoll_, EPOLL_CTL_ADD, d.fd, &ev);
    ++connecting_;
}

// Setting fd to -1 makes a second call harmless and lets Poll and Write pass over the device.
// Closing the socket also takes it out of the epoll set.
void Fleet::Drop(Device& d)
{
    if (d.fd < 0)
        return;
    const linger lg{1, 0};  // reset: no TIME_WAIT left behind
    setsockopt(d.fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(d.fd);
    d.fd = -1;
}

// Epoll is level-triggered here, so EPOLLOUT left on with nothing to write would wake every wait
// at once.
void Fleet::Want(Device& d, uint32_t index, bool out)
{
    epoll_event ev{};
    ev.events = EPOLLIN | (out ? EPOLLOUT : 0u);
    ev.data.u32 = index;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, d.fd, &ev);
}

void Fleet::Write(Device& d, uint32_t index, const sim::Bytes& bytes)
{
    if (d.fd < 0)
        return;
    // New bytes must queue behind those still waiting, or frames would be mixed on the wire.
    if (!d.out.empty()) {
        d.out.insert(d.out.end(), bytes.begin(), bytes.end());
        return;
    }
    const ssize_t w = send(d.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    const size_t done = w > 0 ? static_cast<size_t>(w) : 0;
    if (done < bytes.size()) {
        d.out.assign(bytes.begin() + static_cast<long>(done), bytes.end());
        Want(d, index, true);
    }
}

void Fleet::SendReport(Device& d, bool timed)
{
    if (!d.registered)
        return;
    const uint8_t no = d.nextNo++;
    // Stamped before the write, so time spent in the device's own queue counts as latency.
    if (timed)
        d.sentNs[no] = MonotonicNs();
    Write(d, d.index, sim::BuildFrameBytes(d.key, 0x50, 0x10, sim::BuildSimpleIoState(no, no, 1000)));
    ++sent_;
}

void Fleet::Poll(int timeoutMs)
{
    epoll_event events[512];
    const int n = epoll_wait(epoll_, events, 512, timeoutMs);
    for (int i = 0; i < n; ++i) {
        const uint32_t index = events[i].data.u32;
        Device& d = *devices_[index];
        if (d.fd < 0)
            continue;
        if (!d.connected && (events[i].events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
            int err = 0;
            socklen_t len = sizeof err;
            // A finished connect may have failed; SO_ERROR tells which. Its place in the connect
            // window is given back either way.
            getsockopt(d.fd, SOL_SOCKET, SO_ERROR, &err, &len);
            --connecting_;
            if (err != 0) {
                Drop(d);
                ++failed_;
                continue;
            }
            d.connected = true;
            const sim::Bytes reg = sim::BuildRegistration(d.key, "13800000000");
            send(d.fd, reg.data(), reg.size(), MSG_NOSIGNAL);
            Want(d, index, false);
            continue;
        }
        if (events[i].events & EPOLLOUT) {
            const ssize_t w = send(d.fd, d.out.data(), d.out.size(), MSG_NOSIGNAL);
            if (w > 0)
                d.out.erase(d.out.begin(), d.out.begin() + w);
            if (d.out.empty())
                Want(d, index, false);
        }
        if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))
            Read(d);
    }
}

void Fleet::Read(Device& d)
{
    uint8_t buf[16384];
    for (;;) {
        const ssize_t r = recv(d.fd, buf, sizeof buf, 0);
        if (r <= 0) {
            // An empty socket or an interrupted call is no loss, and epoll reports the socket
            // again when there is data. Anything else ends the device, which leaves registered_
            // only if it had been counted.
            if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                Drop(d);
                if (d.registered)
                    --registered_;
                d.registered = false;
            }
            return;
        }
        frames_.clear();
        d.cutter.Feed(buf, static_cast<size_t>(r), frames_);
        // One clock reading serves all frames of this read.
        const int64_t now = MonotonicNs();
        for (const sim::Bytes& raw : frames_) {
            const auto f = sim::DecodeFrame(raw);
            if (!f || f->cls != 0xD0)
                continue;
            if (f->cmd == 0x00 && !d.registered) {
                d.registered = true;
                ++registered_;
            } else if (f->cmd == 0x10 && f->data.size() == 2) {
                ++answers_;
                // The answer's second data byte is the report number. Clearing the stamp makes a
                // repeated answer add no second latency, though it still raises answers_.
                const int64_t sent = d.sentNs[f->data[1]];
                if (sent != 0) {
                    latencies_.push_back(now - sent);
                    d.sentNs[f->data[1]] = 0;
                }
            }
        }
        // A short read means the socket was drained, which saves a further call; later data raises
        // a new event.
        if (r < static_cast<ssize_t>(sizeof buf))
            return;
    }
}

} // namespace tessaly::bench
