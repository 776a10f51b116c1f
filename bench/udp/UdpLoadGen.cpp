/*
 * Plays many UDP devices from one process; an index names the same device in the socket list, the
 * key list and the epoll data. Registration and sending block the caller until they are done or
 * their deadline has passed. The reader threads take from the same sockets as registration, so the
 * two must not overlap. The count of received datagrams runs on across calls, and a caller that
 * measures answers hands it to SendReports() as the consumption that opens the window.
 */
#include "bench/udp/UdpLoadGen.h"

#include "bench/LoadGen.h"
#include "tests/sim/DeviceFrames.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace tessaly::bench {

namespace {

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// On failure the sockets made so far stay in fds_ for the destructor to close, and ok_ turns
// false.
UdpLoadGen::UdpLoadGen(UdpLoadConfig config) : config_(config)
{
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    uint32_t number = config_.firstDeviceNumber;
    for (int i = 0; i < config_.devices; ++i) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            ok_ = false;
            return;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7F001E01 + uint32_t(i % config_.sourceAddresses));   // 127.0.30.x
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            // Not in fds_ yet, so the destructor would not close it.
            close(fd);
            ok_ = false;
            return;
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = uint32_t(i);
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
        // A key whose registration needs no escape, as the service's registration test asks.
        uint32_t key;
        // The number moves on past rejected keys too, so the next device starts from a number not
        // tried before.
        do
            key = sim::KeyFromDeviceNumber(number++);
        while (!sim::RegistrationIsPlain(key, "13800000000"));
        fds_.push_back(fd);
        keys_.push_back(key);
    }
}

UdpLoadGen::~UdpLoadGen()
{
    // Readers use the sockets, and a thread still joinable when destroyed would end the program.
    StopReading();
    for (int fd : fds_)
        close(fd);
    if (epoll_ >= 0)
        close(epoll_);
}

int UdpLoadGen::Register(uint16_t port, int timeoutMs)
{
    const sockaddr_in to = Loopback(port);
    std::vector<char> answered(fds_.size(), 0);
    std::vector<int64_t> sentAt(fds_.size(), -1);
    const int64_t deadline = NowMs() + timeoutMs;
    int done = 0;
    size_t next = 0;
    int inFlight = 0;
    epoll_event events[256];
    uint8_t buf[2048];
    while (done < int(fds_.size()) && NowMs() < deadline) {
        // At most 512 devices wait for a reply at once; each first reply makes room for the next
        // registration.
        while (inFlight < 512 && next < fds_.size()) {
            const auto reg = sim::BuildRegistration(keys_[next], "13800000000");
            sendto(fds_[next], reg.data(), reg.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            sentAt[next] = NowMs();
            ++next;
            ++inFlight;
        }
        const int n = epoll_wait(epoll_, events, 256, 20);
        for (int e = 0; e < n; ++e) {
            const uint32_t i = events[e].data.u32;
            // The sockets do not block, so this empties one and ends when nothing is left. A
            // device sent to twice may be answered twice; the flag keeps it from being counted
            // again.
            while (recv(fds_[i], buf, sizeof buf, 0) > 0)
                if (!answered[i]) {
                    answered[i] = 1;
                    ++done;
                    --inFlight;
                }
        }
        // Registrations lost on the way are sent again after a second.
        if (n <= 0)
            for (size_t i = 0; i < next; ++i)
                if (!answered[i] && sentAt[i] >= 0 && NowMs() - sentAt[i] > 1000) {
                    // The device still holds its place in the window, so inFlight stays as it is.
                    const auto reg = sim::BuildRegistration(keys_[i], "13800000000");
                    sendto(fds_[i], reg.data(), reg.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                    sentAt[i] = NowMs();
                }
    }
    return done;
}

// The sender threads call consumed() concurrently, so it must be safe to call from several
// threads, and it must never go down.
double UdpLoadGen::SendReports(uint16_t port, int perDevice, const std::function<uint64_t()>& consumed,
                               uint64_t window, uint64_t until, int timeoutMs)
{
    const sockaddr_in to = Loopback(port);
    const uint64_t total = uint64_t(fds_.size()) * uint64_t(perDevice);
    if (until == 0)
        until = total;
    // The counter may already stand above zero from earlier rounds, so only its growth from here
    // counts.
    const uint64_t base = consumed();
    std::vector<std::vector<uint8_t>> frames(fds_.size());
    // Built before the clock starts, so the time covers sending and consumption only.
    for (size_t i = 0; i < fds_.size(); ++i)
        frames[i] = LoadReportFrame(keys_[i], 1);
    std::atomic<uint64_t> sent{0};
    std::atomic<bool> late{false};
    const int64_t deadline = NowMs() + timeoutMs;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    const int nThreads = std::max(1, config_.sendThreads);
    for (int t = 0; t < nThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < perDevice; ++round)
                for (size_t i = size_t(t); i < fds_.size(); i += size_t(nThreads)) {
                    // With a window of 4096 and 1000 consumed since the start, sending pauses at
                    // 5096 sent.
                    while (sent.load(std::memory_order_relaxed) >= consumed() - base + window) {
                        if (NowMs() > deadline) {
                            late = true;
                            return;
                        }
                        std::this_thread::yield();
                    }
                    const auto& f = frames[i];
                    // A send that fails is not counted, so it takes up no room in the window.
                    if (sendto(fds_[i], f.data(), f.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
                        ssize_t(f.size()))
                        sent.fetch_add(1, std::memory_order_relaxed);
                }
        });
    for (auto& th : threads)
        th.join();
    // A report lost on the way keeps the count short, so this then waits until the deadline and
    // the result is -1.
    while (consumed() - base < until && NowMs() < deadline)
        std::this_thread::yield();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return late || consumed() - base < until ? -1 : seconds;
}

void UdpLoadGen::StartReading()
{
    // The flag is set before any thread exists, since ReadLoop() ends as soon as it finds it
    // false. A second call while reading does nothing.
    if (reading_.exchange(true))
        return;
    // One epoll set a reader, over every n-th socket, so no reader sees another's sockets.
    const int n = std::max(1, config_.readThreads);
    for (int r = 0; r < n; ++r) {
        const int ep = epoll_create1(EPOLL_CLOEXEC);
        for (size_t i = size_t(r); i < fds_.size(); i += size_t(n)) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u32 = uint32_t(i);
            epoll_ctl(ep, EPOLL_CTL_ADD, fds_[i], &ev);
        }
        readEpolls_.push_back(ep);
    }
    for (int ep : readEpolls_)
        readers_.emplace_back(&UdpLoadGen::ReadLoop, this, ep);
}

void UdpLoadGen::StopReading()
{
    // Makes a repeated call harmless, such as the destructor's after the caller has already
    // stopped.
    if (!reading_.exchange(false))
        return;
    // Joined before the epoll sets are closed, as a reader may still be polling its own. The
    // cleared lists let StartReading() begin afresh.
    for (auto& t : readers_)
        t.join();
    readers_.clear();
    for (int ep : readEpolls_)
        close(ep);
    readEpolls_.clear();
}

void UdpLoadGen::ReadLoop(int epoll)
{
    epoll_event events[256];
    uint8_t buf[2048];
    while (reading_.load()) {
        // Polled, never asleep: on loopback the sender of each answer would otherwise pay
        // for waking a reader, a cost that devices out on the network never put on it.
        const int n = epoll_wait(epoll, events, 256, 0);
        if (n <= 0)
            std::this_thread::yield();
        for (int e = 0; e < n; ++e) {
            const int fd = fds_[events[e].data.u32];
            // Counts datagrams, whatever their content or length.
            while (recv(fd, buf, sizeof buf, 0) > 0)
                received_.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

} // namespace tessaly::bench
