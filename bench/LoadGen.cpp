/*
 * Simulates many devices over loopback TCP with nonblocking sockets and one epoll instance.
 * Register opens the connections a window at a time, and HandleEvent moves each device from
 * connecting through its registration to ready as Poll delivers events. SendReports then sends as
 * fast as a consumption window allows, SendPaced at an even rate; both skip devices that were
 * lost. Sockets are served only while one of these loops or Pump calls Poll, and nothing here
 * takes a lock, so the calls belong on one thread.
 */
#include "bench/LoadGen.h"

#include "tests/sim/DeviceFrames.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessaly::bench {

using sim::Bytes;

int64_t MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::vector<uint8_t> LoadReportFrame(uint32_t key, uint8_t reportNo)
{
    return sim::BuildFrameBytes(key, sim::kClassDevice, sim::kCmdDataReport,
                                sim::BuildSimpleIoState(reportNo, 1234, 800000000));
}

// A device goes from Idle to Connecting, to AwaitReply once its connection stands, and to Ready
// with the first whole frame received. Failed means it never got that far; Closed means it was
// lost later or shut by CloseAll. inProgress_ counts those in Connecting and AwaitReply.
enum class State { Idle, Connecting, AwaitReply, Ready, Failed, Closed };

// epoll keeps a raw pointer to each Device, so it must stay at its address while its socket is
// open.
struct LoadGen::Device {
    uint32_t key = 0;
    int fd = -1;
    State state = State::Idle;
    const std::string* source = nullptr;
    Bytes out;           // bytes not yet written
    // Bytes of `out` already written. `out` is emptied when all are, and an empty `out` is what
    // lets a sender hand over the next frame.
    size_t outAt = 0;
    // Mirrors whether epoll is asked for EPOLLOUT on this socket.
    bool wantOut = false;
    uint64_t flags = 0;  // 0x7E bytes received
    int reportsLeft = 0;
    uint8_t reportNo = 0;
};

uint64_t CountFlagBytes(const uint8_t* p, size_t n)
{
    uint64_t c = 0;
    const uint8_t* end = p + n;
    // Each hit moves p just past it, so a flag in the last byte leaves length 0, for which memchr
    // gives null. The bytes 7E 01 7E count 2.
    while ((p = static_cast<const uint8_t*>(std::memchr(p, 0x7E, size_t(end - p)))) != nullptr) {
        ++c;
        ++p;
    }
    return c;
}

LoadGen::LoadGen(LoadGenConfig config) : config_(std::move(config))
{
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    // At least one, as the devices are spread over the addresses by a modulo.
    const int sources = config_.sourceAddresses < 1 ? 1 : config_.sourceAddresses;
    // 250 hosts to a subnet: i = 249 ends in 1.250 and i = 250 in 2.1. Each source address brings
    // its own range of local ports, so more connections fit to one server port.
    for (int i = config_.firstSourceAddress; i < config_.firstSourceAddress + sources; ++i)
        sources_.push_back("127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250));
    uint32_t number = config_.firstDeviceNumber;
    devices_.reserve(size_t(config_.devices));
    for (int i = 0; i < config_.devices; ++i) {
        auto d = std::make_unique<Device>();
        // Keys whose registration would need an escape are skipped: the service reads the
        // registration at fixed offsets of the raw bytes.
        while (!sim::RegistrationIsPlain(sim::KeyFromDeviceNumber(number), "13800000000"))
            ++number;
        // Moves past the number used, so the next device searches from the one behind it.
        d->key = sim::KeyFromDeviceNumber(number++);
        d->source = &sources_[size_t(i) % sources_.size()];
        devices_.push_back(std::move(d));
    }
}

LoadGen::~LoadGen()
{
    CloseAll();
    if (epoll_ >= 0)
        ::close(epoll_);
}

std::vector<uint32_t> LoadGen::Keys() const
{
    std::vector<uint32_t> keys;
    for (const auto& d : devices_)
        keys.push_back(d->key);
    return keys;
}

void LoadGen::CloseAll()
{
    for (auto& d : devices_) {
        if (d->fd >= 0) {
            // A linger time of 0 makes close reset the connection, so no local port is left in
            // TIME_WAIT.
            const linger l{1, 0};
            ::setsockopt(d->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            ::close(d->fd);
            d->fd = -1;
        }
        if (d->state != State::Failed)
            d->state = State::Closed;
    }
    inProgress_ = 0;
}

void LoadGen::Want(Device& d, bool out)
{
    // Saves a system call for each frame that goes out in one piece.
    if (d.wantOut == out)
        return;
    d.wantOut = out;
    epoll_event ev{};
    ev.events = EPOLLIN | (out ? uint32_t(EPOLLOUT) : 0u);
    ev.data.ptr = &d;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, d.fd, &ev);
}

bool LoadGen::StartConnect(Device& d)
{
    sockaddr_in to{}, from{};
    to.sin_family = from.sin_family = AF_INET;
    to.sin_port = htons(config_.port);
    // Refuses a target outside the loopback network: the shift leaves the first byte of the
    // address, which must be 127.
    if (inet_pton(AF_INET, config_.host.c_str(), &to.sin_addr) != 1 ||
        inet_pton(AF_INET, d.source->c_str(), &from.sin_addr) != 1 || (ntohl(to.sin_addr.s_addr) >> 24) != 127)
        return false;
    d.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (d.fd < 0)
        return false;
    // The first option leaves the choice of local port to connect, where only the whole address
    // pair has to be unique. The second sends small frames at once instead of holding them back to
    // be merged.
    const int one = 1;
    ::setsockopt(d.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    ::setsockopt(d.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::bind(d.fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(d.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(d.fd);
        d.fd = -1;
        return false;
    }
    epoll_event ev{};
    // A nonblocking connect reports its end as writable. wantOut is set to match, so the first
    // complete Flush turns EPOLLOUT off again.
    ev.events = EPOLLIN | EPOLLOUT;
    ev.data.ptr = &d;
    d.wantOut = true;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, d.fd, &ev);
    d.state = State::Connecting;
    // Counted only here, so a false return leaves the count alone and the caller books the
    // failure.
    ++inProgress_;
    return true;
}

// Books the loss by the state it finds, failed before Ready and closedByPeer after it. Called
// again for the same device, it changes no count.
void LoadGen::Fail(Device& d)
{
    if (d.state == State::Connecting || d.state == State::AwaitReply) {
        --inProgress_;
        ++stats_.failed;
        d.state = State::Failed;
    } else if (d.state == State::Ready) {
        ++stats_.closedByPeer;
        d.state = State::Closed;
    }
    if (d.fd >= 0) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, d.fd, nullptr);
        ::close(d.fd);
        d.fd = -1;
    }
}

// Writes what is pending; false when the connection failed.
bool LoadGen::Flush(Device& d)
{
    while (d.outAt < d.out.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error here instead of a
        // SIGPIPE that would end the process.
        const ssize_t w = ::send(d.fd, d.out.data() + d.outAt, d.out.size() - d.outAt, MSG_NOSIGNAL);
        if (w > 0) {
            d.outAt += size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        // The socket buffer is full, which is no failure: the rest waits behind outAt until
        // EPOLLOUT brings HandleEvent back here.
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            Want(d, true);
            return true;
        }
        return false;
    }
    d.out.clear();
    d.outAt = 0;
    // With level-triggered epoll, an idle writable socket would otherwise wake every wait.
    Want(d, false);
    return true;
}

void LoadGen::HandleEvent(Device& d, uint32_t events)
{
    if (d.fd < 0)
        return;
    if (d.state == State::Connecting && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
        int err = 0;
        socklen_t len = sizeof err;
        // Writable does not mean connected: SO_ERROR holds the outcome, 0 for success.
        if (::getsockopt(d.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            Fail(d);
            return;
        }
        d.state = State::AwaitReply;
        d.out = sim::BuildRegistration(d.key, "13800000000");
        d.outAt = 0;
        stats_.registrationBytes += d.out.size();
        if (!Flush(d)) {
            Fail(d);
            return;
        }
    }
    if (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) {
        uint8_t buf[16384];
        for (;;) {
            const ssize_t r = ::recv(d.fd, buf, sizeof buf, 0);
            if (r > 0) {
                stats_.bytesReceived += uint64_t(r);
                // Two flags make a frame, and an odd one is carried over to the next read. With 3
                // flags before and 3 more now, the whole frames go from 1 to 3 and 2 are added.
                const uint64_t before = d.flags / 2;
                d.flags += CountFlagBytes(buf, size_t(r));
                stats_.framesReceived += d.flags / 2 - before;
                if (d.state == State::AwaitReply && d.flags >= 2) {
                    d.state = State::Ready;
                    --inProgress_;
                    ++stats_.registered;
                }
                // A read that did not fill the buffer has most likely emptied the socket; epoll
                // reports again if more is there.
                if (size_t(r) < sizeof buf)
                    break;
                continue;
            }
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            Fail(d);  // closed by the centre or reset
            return;
        }
    }
    if ((events & EPOLLOUT) && d.state != State::Connecting && !Flush(d))
        Fail(d);
}

int LoadGen::Poll(int timeoutMs)
{
    epoll_event events[512];
    const int n = ::epoll_wait(epoll_, events, 512, timeoutMs);
    for (int i = 0; i < n; ++i)
        HandleEvent(*static_cast<Device*>(events[i].data.ptr), events[i].events);
    // A failed or interrupted wait counts as no events, and the callers' loops go on to their
    // deadlines.
    return n < 0 ? 0 : n;
}

bool LoadGen::Register()
{
    const int64_t start = MonotonicNs();
    const int64_t deadline = start + int64_t(config_.registerTimeoutMs) * 1000000;
    size_t next = 0;
    while (MonotonicNs() < deadline) {
        // Tops up the connections under way as earlier ones are answered or fail, never beyond
        // connectWindow.
        while (next < devices_.size() && inProgress_ < config_.connectWindow) {
            Device& d = *devices_[next++];
            if (!StartConnect(d)) {
                d.state = State::Failed;
                ++stats_.failed;
            }
        }
        if (next == devices_.size() && inProgress_ == 0)
            break;
        Poll(10);
    }
    // Whatever is still on its way when time runs out has failed.
    for (auto& d : devices_)
        if (d->state == State::Connecting || d->state == State::AwaitReply || d->state == State::Idle) {
            // An Idle device was never counted as in progress and Fail would pass over it, so it
            // is booked here.
            if (d->state == State::Idle) {
                d->state = State::Failed;
                ++stats_.failed;
            } else {
                Fail(*d);
            }
        }
    stats_.registerSeconds = double(MonotonicNs() - start) / 1e9;
    return stats_.registered == config_.devices;
}

bool LoadGen::SendReports()
{
    std::vector<Device*> ready;
    for (auto& d : devices_)
        if (d->state == State::Ready) {
            d->reportsLeft = config_.reportsPerDevice;
            ready.push_back(d.get());
        }
    // Fixed at the start. From here on, the reports still left to the devices add up to total less
    // queued.
    const uint64_t total = uint64_t(ready.size()) * uint64_t(config_.reportsPerDevice);
    stats_.sendStartNs = MonotonicNs();
    const int64_t deadline = stats_.sendStartNs + int64_t(config_.sendTimeoutMs) * 1000000;
    uint64_t queued = 0;
    size_t cursor = 0;
    bool ok = true;
    while (queued < total) {
        if (MonotonicNs() > deadline) {
            ok = false;
            break;
        }
        uint64_t allowance = total - queued;
        if (config_.consumedFrames) {
            const uint64_t consumed = config_.consumedFrames();
            // With a window of 1000, 5000 queued and 4300 consumed, 700 are ahead and 300 more may
            // go. The test keeps the unsigned difference from wrapping when the consumer's count
            // is the larger.
            const uint64_t ahead = queued > consumed ? queued - consumed : 0;
            allowance = std::min(allowance, ahead >= config_.window ? 0 : config_.window - ahead);
        }
        // Bounds one burst, so that the deadline is checked and sockets are served in between.
        allowance = std::min<uint64_t>(allowance, 4096);
        for (uint64_t sent = 0; sent < allowance && queued < total;) {
            Device& d = *ready[cursor];
            cursor = (cursor + 1) % ready.size();
            // Costs no allowance, yet cannot go round forever: while queued is below total, some
            // device has reports left.
            if (d.reportsLeft == 0)
                continue;
            if (d.state != State::Ready) {  // closed by the centre: its reports are lost
                // Lost reports count as queued, or the loop would never reach the total.
                queued += uint64_t(d.reportsLeft);
                d.reportsLeft = 0;
                ok = false;
                continue;
            }
            if (!d.out.empty()) {  // still writing the last one: let the socket drain
                // Counts as a turn though nothing is sent; with every device blocked, the burst
                // then still ends and Poll can drain them.
                ++sent;
                continue;
            }
            const Bytes frame = LoadReportFrame(d.key, d.reportNo++);
            d.out = frame;
            d.outAt = 0;
            --d.reportsLeft;
            ++queued;
            ++sent;
            ++stats_.framesSent;
            stats_.bytesSent += frame.size();
            if (!Flush(d))
                Fail(d);
        }
        // A closed window waits up to 1 ms for the consumer instead of spinning.
        Poll(allowance == 0 ? 1 : 0);
    }
    // Let the last writes drain.
    for (;;) {
        bool pending = false;
        for (Device* d : ready)
            pending |= d->state == State::Ready && !d->out.empty();
        if (!pending || MonotonicNs() > deadline)
            break;
        Poll(1);
    }
    stats_.sendSeconds = double(MonotonicNs() - stats_.sendStartNs) / 1e9;
    // Counts connections lost at any time since they were ready, also before this call.
    return ok && stats_.closedByPeer == 0;
}

bool LoadGen::SendPaced(int periodMs, double seconds)
{
    std::vector<Device*> ready;
    for (auto& d : devices_)
        if (d->state == State::Ready)
            ready.push_back(d.get());
    if (ready.empty() || periodMs <= 0)
        return false;
    const int closedBefore = stats_.closedByPeer;
    // Spreads the devices evenly over the period: 1000 devices at 5000 ms give a report every 5
    // ms.
    const double gapNs = double(periodMs) * 1e6 / double(ready.size());
    stats_.sendStartNs = MonotonicNs();
    const int64_t end = stats_.sendStartNs + int64_t(seconds * 1e9);
    uint64_t turn = 0;
    for (int64_t now = MonotonicNs(); now < end; now = MonotonicNs()) {
        // Due times come from the start and the turn, not from the last send, so delays do not add
        // up; overdue turns are caught up at once.
        while (stats_.sendStartNs + int64_t(double(turn) * gapNs) <= now) {
            Device& d = *ready[turn % ready.size()];
            ++turn;
            // The turn is used up without a report, which keeps the other devices on their times.
            if (d.state != State::Ready || !d.out.empty())
                continue;
            d.out = LoadReportFrame(d.key, d.reportNo++);
            d.outAt = 0;
            ++stats_.framesSent;
            stats_.bytesSent += d.out.size();
            if (!Flush(d))
                Fail(d);
        }
        const int64_t due = stats_.sendStartNs + int64_t(double(turn) * gapNs);
        // Waits only when the next turn is more than 1 ms off, so that the wait does not make it
        // late.
        Poll(due > MonotonicNs() + 1000000 ? 1 : 0);
    }
    stats_.sendSeconds = double(MonotonicNs() - stats_.sendStartNs) / 1e9;
    return stats_.closedByPeer == closedBefore;
}

// Serves the sockets while the caller waits for something else. An empty `until` runs the whole
// time; one that is true at once returns without a Poll.
void LoadGen::Pump(int ms, const std::function<bool()>& until)
{
    const int64_t deadline = MonotonicNs() + int64_t(ms) * 1000000;
    while (MonotonicNs() < deadline && !(until && until()))
        Poll(1);
}

} // namespace tessaly::bench
