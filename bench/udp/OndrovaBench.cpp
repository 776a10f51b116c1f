// bench-ondrova: the UDP data service under 10,000 devices.
//
//   bench-ondrova [--devices N] [--reports K] [--rounds R]
//
// N UDP devices (default 10000) on loopback, the service in this process (the same code
// as libOndrova.so, linked statically so its tables can be measured).
//  1. Registration: every device registers and gets its reply. Figures: the service's
//     device tables in bytes per registered device (their allocation), and the growth of
//     the process's resident memory per device (queue blocks included).
//  2. Throughput, R rounds alternating: every device sends K reports, round robin from
//     four threads, held within a window of 4096 not yet consumed, (a) to a bare recvmmsg
//     loop that only counts datagrams, (b) to the service, drained by one thread with
//     GetNextData. Figure: records/s of each (the median round), and their ratio.
#include "bench/BenchProcess.h"
#include "bench/udp/UdpLoadGen.h"
#include "tests/fixtures/LoopbackPort.h"
#include "udpservice/UdpService.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kWindow = 4096;

// A receiver that does nothing but take datagrams in batches and count them.
class BareLoop {
public:
    explicit BareLoop(uint16_t port)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int room = 8 * 1024 * 1024;
        if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(port);
        ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        thread_ = std::thread([this] { Run(); });
    }
    ~BareLoop()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    bool Ok() const { return ok_; }
    uint64_t Received() const { return received_.load(std::memory_order_relaxed); }

private:
    void Run()
    {
        static uint8_t buffers[64][2048];
        mmsghdr messages[64];
        iovec vectors[64];
        sockaddr_in peers[64];
        pollfd p{fd_, POLLIN, 0};
        while (!stop_) {
            if (poll(&p, 1, 20) <= 0)
                continue;
            while (true) {
                for (int i = 0; i < 64; ++i) {
                    vectors[i] = iovec{buffers[i], sizeof buffers[i]};
                    messages[i] = mmsghdr{};
                    messages[i].msg_hdr.msg_name = &peers[i];
                    messages[i].msg_hdr.msg_namelen = sizeof peers[i];
                    messages[i].msg_hdr.msg_iov = &vectors[i];
                    messages[i].msg_hdr.msg_iovlen = 1;
                }
                const int n = recvmmsg(fd_, messages, 64, MSG_DONTWAIT, nullptr);
                if (n <= 0)
                    break;
                received_.fetch_add(uint64_t(n), std::memory_order_relaxed);
            }
        }
    }
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> received_{0};
    std::thread thread_;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int Arg(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == name)
            return std::atoi(argv[i + 1]);
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    int devices = Arg(argc, argv, "--devices", 10000);
    const int reports = Arg(argc, argv, "--reports", 20);
    const int rounds = Arg(argc, argv, "--rounds", 7);
    const long limit = tessaly::bench::RaiseDescriptorLimit();
    if (limit < devices + 256L) {
        std::printf("descriptor limit %ld: %ld devices instead of %d\n", limit, limit - 256, devices);
        devices = int(limit - 256);
    }
    std::printf("bench-ondrova: %d UDP devices over loopback, the UDP service in process\n", devices);

    tessaly::bench::UdpLoadGen gen({devices});
    if (!gen.Ok()) {
        std::fprintf(stderr, "bench-ondrova: the device sockets could not be made\n");
        return 1;
    }
    const uint16_t barePort = uint16_t(tessaly::fixtures::FreeLoopbackPort(SOCK_DGRAM));
    BareLoop bare(barePort);
    const uint16_t servicePort = uint16_t(tessaly::fixtures::FreeLoopbackPort(SOCK_DGRAM));
    ondrova::UdpService service;
    if (!bare.Ok() || !service.Start(servicePort)) {
        std::fprintf(stderr, "bench-ondrova: a receiver could not bind\n");
        return 1;
    }
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> drained{0};
    std::thread drain([&] {
        UdpDataRecord r;
        while (!stop.load(std::memory_order_relaxed)) {
            if (service.GetNextData(r))
                drained.fetch_add(1, std::memory_order_relaxed);
            else
                std::this_thread::yield();
        }
    });

    // 1. Registration and memory.
    const long rssBefore = tessaly::bench::StatusKb("VmRSS");
    const size_t tablesBefore = service.DeviceTableBytes();
    const auto regStart = std::chrono::steady_clock::now();
    const int registered = gen.Register(servicePort);
    const double regSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - regStart).count();
    tessaly::bench::WaitUntil([&] { return drained.load() >= uint64_t(registered); }, 10000);
    const long rssAfter = tessaly::bench::StatusKb("VmRSS");
    const size_t tables = service.DeviceTableBytes();
    const int listed = service.GetModemCount();
    int rc = 0;
    if (registered != devices || listed != devices) {
        std::fprintf(stderr, "bench-ondrova: %d of %d devices registered, %d listed\n", registered, devices, listed);
        rc = 1;
    }

    // 2. Throughput, alternating.
    std::vector<double> bareRates, serviceRates, ratios;
    const uint64_t perRound = uint64_t(devices) * uint64_t(reports);
    for (int r = 0; r < rounds && rc == 0; ++r) {
        const double tb = gen.SendReports(barePort, reports, [&] { return bare.Received(); }, kWindow);
        const double ts = gen.SendReports(servicePort, reports, [&] { return drained.load(); }, kWindow);
        if (tb <= 0 || ts <= 0) {
            std::fprintf(stderr, "bench-ondrova: round %d did not finish (bare %.2f s, service %.2f s)\n", r, tb, ts);
            rc = 1;
            break;
        }
        bareRates.push_back(double(perRound) / tb);
        serviceRates.push_back(double(perRound) / ts);
        ratios.push_back(tb / ts);
    }
    stop = true;
    drain.join();
    const ondrova::Counters c = service.Stats();
    service.Stop();

    const double perDeviceTables = registered ? double(tables) / registered : 0;
    const double perDeviceRss = registered ? double(rssAfter - rssBefore) * 1024.0 / registered : 0;
    std::printf("  registration: %d devices in %.2f s; device tables %zu -> %zu bytes\n", registered, regSeconds,
                tablesBefore, tables);
    std::printf("  memory per registered device: tables %.0f B (target <= 512 B: %s); resident growth %.0f B\n",
                perDeviceTables, perDeviceTables <= 512 ? "met" : "MISSED", perDeviceRss);
    if (!serviceRates.empty()) {
        // Each round runs the two one after the other under the same load, so the ratio is
        // taken round by round (the machine's drift between rounds cancels) and its median given.
        const double b = Median(bareRates), s = Median(serviceRates), ratio = Median(ratios);
        std::printf("  records/s (median of %d rounds of %llu): bare recvmmsg loop %.0f, UDP service %.0f, "
                    "ratio %.2f (median of the rounds' ratios; target >= 1.0: %s)\n",
                    int(serviceRates.size()), (unsigned long long)perRound, b, s, ratio, ratio >= 1.0 ? "met" : "MISSED");
    }
    std::printf("  dropped by the service: queue full %llu, share used %llu, strangers %llu, oversized %llu\n",
                (unsigned long long)c.queueFull, (unsigned long long)c.shareUsed, (unsigned long long)c.strangers,
                (unsigned long long)c.oversized);
    return rc;
}
