// bench-chain: the whole chain from a device's data report to the centre's answer.
//
//   bench-chain [--devices N] [--rate R] [--seconds S] [--reports K]
//
// N simulated devices (default 10000) connect over loopback to Quaylink in this process.
//  1. Baseline: the link service alone. Every device sends K reports back to back (held
//     within a window so the library's queue never overflows); one thread drains the
//     library with QdGetNextData. Figure: the link service's records/s.
//  2. Chain, at a rate: the engine (service start, receive thread, answers, decoding,
//     the 5-second device refresh) runs over the library; every device sends R reports a
//     second for S seconds, spread evenly. Figures: answers/s and the time from a report's
//     send to its answer's arrival (p50, p99).
//  3. Chain, capacity: as 1, but the engine consumes; figure: answered records/s.
// Every figure is printed beside the link service's own from the same run. The run is
// bounded (each wait has a deadline) and sends to 127.0.0.1 only.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "linkservice/Quaylink.h"
#include "protocol/Display.h"
#include "protocol/Service.h"
#include "protocol/Transport.h"
#include "bench/BenchProcess.h"
#include "bench/LoadGen.h"
#include "tests/fixtures/LoopbackPort.h"
#include "tests/sim/DeviceFrames.h"

namespace sim = tessaly::sim;

namespace {

using tessaly::bench::MonotonicNs;

uint16_t FreePort() { return uint16_t(tessaly::fixtures::FreeLoopbackPort(SOCK_STREAM)); }

long RaiseFileLimit(long wanted)
{
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    if (static_cast<long>(r.rlim_cur) < wanted) {
        rlimit want{static_cast<rlim_t>(wanted), std::max<rlim_t>(r.rlim_max, static_cast<rlim_t>(wanted))};
        if (setrlimit(RLIMIT_NOFILE, &want) != 0) {
            r.rlim_cur = r.rlim_max;
            setrlimit(RLIMIT_NOFILE, &r);
        }
    }
    getrlimit(RLIMIT_NOFILE, &r);
    return static_cast<long>(r.rlim_cur);
}

double Percentile(std::vector<int64_t>& v, double p)
{
    if (v.empty())
        return 0;
    const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return static_cast<double>(v[k]) / 1e6;
}

// The simulated devices: one epoll loop on the calling thread.
class Fleet {
public:
    Fleet(uint16_t port, uint32_t firstNumber, int count, const std::string& source)
        : port_(port), source_(source)
    {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        uint32_t number = firstNumber;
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
    ~Fleet()
    {
        for (auto& d : devices_)
            Drop(*d);
        close(epoll_);
    }

    // Connects and registers every device; false when not all did in time.
    bool Register(int timeoutMs)
    {
        const int64_t deadline = MonotonicNs() + int64_t{timeoutMs} * 1000000;
        size_t next = 0;
        while (registered_ < static_cast<int>(devices_.size()) && MonotonicNs() < deadline) {
            while (next < devices_.size() && connecting_ < 256)
                StartConnect(static_cast<int>(next++));
            Poll(5);
        }
        return registered_ == static_cast<int>(devices_.size());
    }

    // R reports a second from every device, spread evenly, for `seconds`; then waits up
    // to 2 s for the last answers.
    void RunRate(double rate, int seconds)
    {
        ResetCounts();
        latencies_.clear();
        latencies_.reserve(static_cast<size_t>(rate * seconds * static_cast<double>(devices_.size())) + 16);
        const int n = static_cast<int>(devices_.size());
        const double gapNs = 1e9 / rate / n;
        const int64_t t0 = MonotonicNs();
        const int64_t end = t0 + int64_t{seconds} * 1000000000;
        uint64_t j = 0;
        while (MonotonicNs() < end) {
            const int64_t now = MonotonicNs();
            while (t0 + static_cast<int64_t>(static_cast<double>(j) * gapNs) <= now) {
                SendReport(*devices_[j % static_cast<uint64_t>(n)], true);
                ++j;
            }
            Poll(0);
            const int64_t due = t0 + static_cast<int64_t>(static_cast<double>(j) * gapNs);
            if (due > MonotonicNs() + 200000)
                Poll(1);
        }
        rateSeconds_ = static_cast<double>(MonotonicNs() - t0) / 1e9;
        const int64_t drainEnd = MonotonicNs() + 2000000000;
        while (answers_ < sent_ && MonotonicNs() < drainEnd)
            Poll(5);
    }

    // K reports per device, round robin, with at most `window` not yet consumed; waits
    // until `consumed` reaches what was sent or `timeoutMs` passes. Returns the seconds
    // from the first send until then.
    double RunCapacity(int k, uint64_t window, const std::function<uint64_t()>& consumed, int timeoutMs)
    {
        ResetCounts();
        const uint64_t base = consumed();
        const int64_t t0 = MonotonicNs();
        const int64_t deadline = t0 + int64_t{timeoutMs} * 1000000;
        for (int round = 0; round < k && MonotonicNs() < deadline; ++round) {
            for (auto& d : devices_) {
                while (static_cast<int64_t>(sent_) - static_cast<int64_t>(consumed() - base) >=
                           static_cast<int64_t>(window) &&
                       MonotonicNs() < deadline)
                    Poll(0);
                SendReport(*d, false);
            }
            Poll(0);
        }
        while (consumed() - base < sent_ && MonotonicNs() < deadline)
            Poll(1);
        return static_cast<double>(MonotonicNs() - t0) / 1e9;
    }

    uint64_t Sent() const { return sent_; }
    uint64_t Answers() const { return answers_; }
    double RateSeconds() const { return rateSeconds_; }
    std::vector<int64_t>& Latencies() { return latencies_; }
    int Registered() const { return registered_; }
    int Failed() const { return failed_; }

private:
    struct Device {
        int fd = -1;
        uint32_t index = 0;
        uint32_t key = 0;
        bool connected = false;
        bool registered = false;
        uint8_t nextNo = 0;
        int64_t sentNs[256] = {};
        sim::FrameCutter cutter;
        sim::Bytes out;
    };

    void ResetCounts()
    {
        sent_ = 0;
        answers_ = 0;
    }

    void StartConnect(int index)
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
        ev.events = EPOLLIN | EPOLLOUT;
        ev.data.u32 = static_cast<uint32_t>(index);
        epoll_ctl(epoll_, EPOLL_CTL_ADD, d.fd, &ev);
        ++connecting_;
    }

    void Drop(Device& d)
    {
        if (d.fd < 0)
            return;
        const linger lg{1, 0};  // reset: no TIME_WAIT left behind
        setsockopt(d.fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        close(d.fd);
        d.fd = -1;
    }

    void Want(Device& d, uint32_t index, bool out)
    {
        epoll_event ev{};
        ev.events = EPOLLIN | (out ? EPOLLOUT : 0u);
        ev.data.u32 = index;
        epoll_ctl(epoll_, EPOLL_CTL_MOD, d.fd, &ev);
    }

    void Write(Device& d, uint32_t index, const sim::Bytes& bytes)
    {
        if (d.fd < 0)
            return;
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

    void SendReport(Device& d, bool timed)
    {
        if (!d.registered)
            return;
        const uint8_t no = d.nextNo++;
        if (timed)
            d.sentNs[no] = MonotonicNs();
        Write(d, d.index, sim::BuildFrameBytes(d.key, 0x50, 0x10, sim::BuildSimpleIoState(no, no, 1000)));
        ++sent_;
    }

    void Poll(int timeoutMs)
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

    void Read(Device& d)
    {
        uint8_t buf[16384];
        for (;;) {
            const ssize_t r = recv(d.fd, buf, sizeof buf, 0);
            if (r <= 0) {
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
                    const int64_t sent = d.sentNs[f->data[1]];
                    if (sent != 0) {
                        latencies_.push_back(now - sent);
                        d.sentNs[f->data[1]] = 0;
                    }
                }
            }
            if (r < static_cast<ssize_t>(sizeof buf))
                return;
        }
    }

    uint16_t port_;
    std::string source_;
    int epoll_ = -1;
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<sim::Bytes> frames_;
    std::vector<int64_t> latencies_;
    int connecting_ = 0;
    int registered_ = 0;
    int failed_ = 0;
    uint64_t sent_ = 0;
    uint64_t answers_ = 0;
    double rateSeconds_ = 0;
};

// The link service alone: a thread that drains the library and counts the report frames
// in what it takes (one 0x7E pair per frame) into `frames`.
class Drain {
public:
    explicit Drain(std::atomic<uint64_t>& frames)
        : frames_(frames), thread_([this] {
              auto rec = std::make_unique<DataRecord>();
              while (!stop_.load(std::memory_order_relaxed)) {
                  if (QdGetNextData(rec.get(), 0) == 0) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                      continue;
                  }
                  records_.fetch_add(1, std::memory_order_relaxed);
                  const auto flags = tessaly::bench::CountFlagBytes(rec->data, rec->length);
                  frames_.fetch_add(static_cast<uint64_t>(flags / 2), std::memory_order_relaxed);
              }
          })
    {
    }
    ~Drain()
    {
        stop_ = true;
        thread_.join();
    }
    uint64_t Records() const { return records_.load(); }

private:
    std::atomic<uint64_t>& frames_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> records_{0};
    std::thread thread_;
};

// The devices run in a child process (each side of a connection needs a descriptor, and
// the limit is per process). The parent commands it through this shared block.
enum Command : int { kIdle, kRegister, kCapacity, kCapacityByDrain, kRate, kClose, kExit };

struct Shared {
    std::atomic<int> command;
    std::atomic<int> sequence;   // bumped by the parent with every command
    std::atomic<int> done;       // the sequence the child has finished
    std::atomic<uint64_t> drained;  // report frames the parent's drain took (baseline)
    uint16_t port;
    char source[16];
    // Results of the last command.
    int registered;
    int failed;
    uint64_t sent;
    uint64_t answers;
    double seconds;
    double p50;
    double p99;
};

struct Options {
    int devices = 10000;
    double rate = 1.0;
    int seconds = 8;
    int reports = 10;
};

constexpr uint64_t kWindow = 20000;  // well below the library's queue limit of 65000 records
constexpr int kTimeoutMs = 20000;

int DeviceProcess(Shared& sh, const Options& opt)
{
    std::unique_ptr<Fleet> fleet;
    int seen = 0;
    const int64_t idleLimit = MonotonicNs() + 170LL * 1000000000;  // the whole run is bounded
    while (MonotonicNs() < idleLimit) {
        const int seq = sh.sequence.load();
        if (seq == seen) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        seen = seq;
        switch (sh.command.load()) {
        case kRegister:
            fleet = std::make_unique<Fleet>(sh.port, 10000000, opt.devices, sh.source);
            fleet->Register(kTimeoutMs);
            sh.registered = fleet->Registered();
            sh.failed = fleet->Failed();
            break;
        case kCapacity: {
            uint64_t answered = 0;
            sh.seconds = fleet->RunCapacity(opt.reports, kWindow, [&] { return answered = fleet->Answers(); },
                                            kTimeoutMs);
            sh.sent = fleet->Sent();
            sh.answers = answered;
            break;
        }
        case kCapacityByDrain:
            sh.seconds = fleet->RunCapacity(opt.reports, kWindow, [&] { return sh.drained.load(); }, kTimeoutMs);
            sh.sent = fleet->Sent();
            break;
        case kRate:
            fleet->RunRate(opt.rate, opt.seconds);
            sh.sent = fleet->Sent();
            sh.answers = fleet->Answers();
            sh.seconds = fleet->RateSeconds();
            sh.p50 = Percentile(fleet->Latencies(), 0.50);
            sh.p99 = Percentile(fleet->Latencies(), 0.99);
            break;
        case kClose:
            fleet.reset();
            break;
        case kExit:
            sh.done = seq;
            return 0;
        default:
            break;
        }
        sh.done = seq;
    }
    return 1;
}

// Runs one command in the device process; false when it did not finish in time.
bool Run(Shared& sh, Command c, int timeoutMs = 3 * kTimeoutMs)
{
    sh.command = c;
    const int seq = sh.sequence.load() + 1;
    sh.sequence = seq;
    const int64_t deadline = MonotonicNs() + int64_t{timeoutMs} * 1000000;
    while (sh.done.load() != seq) {
        if (MonotonicNs() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* v = argv[++i];
        if (a == "--devices")
            o.devices = std::atoi(v);
        else if (a == "--rate")
            o.rate = std::atof(v);
        else if (a == "--seconds")
            o.seconds = std::atoi(v);
        else if (a == "--reports")
            o.reports = std::atoi(v);
        else
            return false;
    }
    return o.devices > 0 && o.devices <= 20000 && o.rate > 0 && o.rate <= 100 && o.seconds > 0 &&
           o.seconds <= 30 && o.reports > 0 && o.reports <= 100;
}

int Fail(const char* what, const Shared& sh, const Options& opt)
{
    std::fprintf(stderr, "bench-chain: %s (%d of %d devices registered, %d failed)\n", what, sh.registered,
                 opt.devices, sh.failed);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options opt;
    if (!ParseOptions(argc, argv, opt)) {
        std::fprintf(stderr, "usage: bench-chain [--devices N<=20000] [--rate R] [--seconds S<=30] [--reports K]\n");
        return 2;
    }
    const long limit = RaiseFileLimit(opt.devices + 512L);
    if (limit < opt.devices + 512L) {
        const int fit = static_cast<int>(limit - 512);
        std::printf("descriptor limit %ld: %d devices instead of %d\n", limit, fit, opt.devices);
        opt.devices = std::max(1, fit);
    }

    // The device process is forked before this process starts any thread.
    auto* sh = new (tessaly::bench::SharedMemory(sizeof(Shared))) Shared();
    const pid_t child = tessaly::bench::ForkChild([&] { return DeviceProcess(*sh, opt); });
    if (child < 0)
        return 1;
    struct ChildGuard {
        Shared& sh;
        pid_t pid;
        ~ChildGuard()
        {
            Run(sh, kExit, 5000);
            tessaly::bench::WaitChild(pid, 5000);
        }
    } guard{*sh, child};

    // 1. The link service alone.
    double baseRate = 0;
    uint64_t baseFrames = 0;
    double baseSeconds = 0;
    {
        sh->port = FreePort();
        if (QdStartService(sh->port) == 0) {
            std::fprintf(stderr, "bench-chain: the link service did not start on %u\n", sh->port);
            return 1;
        }
        Drain drain(sh->drained);
        std::snprintf(sh->source, sizeof sh->source, "127.0.0.2");
        if (!Run(*sh, kRegister) || sh->registered != opt.devices) {
            QdStopService();
            return Fail("registration with the link service failed", *sh, opt);
        }
        // The registrations reach the queue too: let them be drained before counting.
        const int64_t settle = MonotonicNs() + 5000000000LL;
        while (drain.Records() < static_cast<uint64_t>(opt.devices) && MonotonicNs() < settle)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool ok = Run(*sh, kCapacityByDrain);
        baseSeconds = sh->seconds;
        baseFrames = sh->sent;
        baseRate = baseSeconds > 0 ? static_cast<double>(baseFrames) / baseSeconds : 0;
        Run(*sh, kClose);
        QdStopService();
        if (!ok)
            return Fail("the baseline run did not finish", *sh, opt);
    }

    // 2 and 3. The chain over the engine.
    protocol::NullDisplay display;
    protocol::TcpModeFlag.store(1);
    protocol::OfflineSeconds.store(3600);
    protocol::ListenPort.store(FreePort());
    std::atomic<bool> refreshOn{false};
    protocol::ServiceControl service(display, {[&](int, int) { refreshOn = true; }, [&](int) { refreshOn = false; }});
    if (!service.OnStartService()) {
        std::fprintf(stderr, "bench-chain: the service did not start\n");
        return 1;
    }
    // The main window's timer: the device refresh every 5000 ms on a thread of its own.
    std::atomic<bool> stopRefresh{false};
    std::atomic<int> refreshes{0};
    std::thread ui([&] {
        auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(protocol::kDeviceRefreshPeriodMs);
        while (!stopRefresh.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (refreshOn.load() && std::chrono::steady_clock::now() >= next) {
                service.RefreshDeviceList();
                ++refreshes;
                next += std::chrono::milliseconds(protocol::kDeviceRefreshPeriodMs);
            }
        }
    });

    int rc = 0;
    double rateAnswers = 0, p50 = 0, p99 = 0, chainRate = 0;
    uint64_t rateSent = 0, rateAnswered = 0, capSent = 0, capAnswered = 0;
    sh->port = static_cast<uint16_t>(protocol::ListenPort.load());
    std::snprintf(sh->source, sizeof sh->source, "127.0.0.3");
    if (!Run(*sh, kRegister) || sh->registered != opt.devices) {
        rc = Fail("registration with the engine failed", *sh, opt);
    } else if (!Run(*sh, kRate)) {
        rc = Fail("the rate run did not finish", *sh, opt);
    } else {
        rateSent = sh->sent;
        rateAnswered = sh->answers;
        rateAnswers = static_cast<double>(rateAnswered) / sh->seconds;
        p50 = sh->p50;
        p99 = sh->p99;
        if (!Run(*sh, kCapacity)) {
            rc = Fail("the capacity run did not finish", *sh, opt);
        } else {
            capSent = sh->sent;
            capAnswered = sh->answers;
            chainRate = sh->seconds > 0 ? static_cast<double>(capAnswered) / sh->seconds : 0;
        }
    }
    Run(*sh, kClose);
    // The refresh and the stop both act for the main window: never at the same time.
    stopRefresh = true;
    ui.join();
    service.OnStopService();
    if (rc != 0)
        return rc;

    const double offered = opt.rate * opt.devices;
    std::printf("bench-chain: %d devices over loopback TCP (devices in a child process), Quaylink in process\n",
                opt.devices);
    std::printf("  link service alone (QdGetNextData drain):   %9.0f records/s  (%llu reports in %.2f s)\n", baseRate,
                static_cast<unsigned long long>(baseFrames), baseSeconds);
    std::printf("  chain, capacity (%d reports per device):     %9.0f records/s answered = %.2f x link service"
                " (%llu of %llu answered)\n",
                opt.reports, chainRate, baseRate > 0 ? chainRate / baseRate : 0.0,
                static_cast<unsigned long long>(capAnswered), static_cast<unsigned long long>(capSent));
    std::printf("  chain, %g report/s per device for %d s:       %9.0f answers/s (offered %.0f/s; %llu of %llu answered)\n",
                opt.rate, opt.seconds, rateAnswers, offered, static_cast<unsigned long long>(rateAnswered),
                static_cast<unsigned long long>(rateSent));
    std::printf("  report -> answer: p50 %.3f ms, p99 %.3f ms (%d device refreshes ran meanwhile)\n", p50, p99,
                refreshes.load());
    std::printf("  targets: p99 < 20 ms %s; chain records/s >= 1/2 of the link service's %s\n",
                p99 < 20.0 ? "met" : "MISSED", chainRate * 2 >= baseRate ? "met" : "MISSED");
    return 0;
}
