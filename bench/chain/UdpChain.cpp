/*
 * Puts the same load of UDP data reports on two receivers in turn and prints the ratio of their
 * median rates. One generator, with its sockets and keys, serves every round; each half takes a
 * free port, registers all devices there, sends the reports and stops its receiver before the next
 * half starts. The halves differ in what counts as consumed: records drained from the library, or
 * answers that came back to the devices.
 */
#include "bench/chain/UdpChain.h"
#include "bench/chain/ChainService.h"

#include "bench/BenchProcess.h"
#include "bench/udp/UdpLoadGen.h"
#include "protocol/DeviceTable.h"
#include "protocol/Display.h"
#include "protocol/Service.h"
#include "protocol/Transport.h"
#include "tests/fixtures/LoopbackPort.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace tessaly::bench {

namespace {

// Within the library's share per device and far below its queue's bound.
constexpr uint64_t kUdpWindow = 4096;

uint16_t FreeUdpPort() { return uint16_t(tessaly::fixtures::FreeLoopbackPort(SOCK_DGRAM)); }

// Sorts a copy, so the caller's list keeps its order. An even count gives the upper of the two
// middle values: of 4 rates, the third smallest.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// (a) The library alone: records/s, or -1.
double LibraryAlone(UdpLoadGen& gen, int reports)
{
    const protocol::UdpServiceApiTable& api = protocol::UdpServiceApi;
    const uint16_t port = FreeUdpPort();
    if (api.start(port) == 0)
        return -1;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> drained{0};
    std::thread drain([&] {
        UdpDataRecord r;
        while (!stop.load(std::memory_order_relaxed)) {
            if (api.getNextData(&r, 0))
                drained.fetch_add(1, std::memory_order_relaxed);
            else
                std::this_thread::yield();
        }
    });
    double seconds = -1;
    const int registered = gen.Register(port);
    // Registrations come out of the queue as records too. They are drained first, because
    // SendReports() measures from the counter's value at its start and would take late ones for
    // reports.
    if (registered == gen.Devices() &&
        WaitUntil([&] { return drained.load() >= uint64_t(registered); }, 10000))
        seconds = gen.SendReports(port, reports, [&] { return drained.load(); }, kUdpWindow);
    // The drain thread has to be gone before api.stop(), or it could still be asking a stopped
    // service for data.
    stop = true;
    drain.join();
    api.stop();
    return seconds > 0 ? double(gen.Devices()) * reports / seconds : -1;
}

// (b) The engine over the library: answered reports/s, or -1.
double Chain(UdpLoadGen& gen, int reports)
{
    tessaly::bench::ChainService service(0, FreeUdpPort());
    if (!service.Start())
        return -1;
    double seconds = -1;
    const uint16_t port = service.Port();
    if (gen.Register(port) == gen.Devices()) {
        // Readers start only now: Register() reads the same sockets and would miss any reply that
        // a reader took first.
        gen.StartReading();
        seconds = gen.SendReports(port, reports, [&] { return gen.Received(); }, kUdpWindow);
        gen.StopReading();
    }
    service.Stop();
    protocol::TcpModeFlag.store(1);
    return seconds > 0 ? double(gen.Devices()) * reports / seconds : -1;
}

} // namespace

int RunUdpChain(int devices, int reports, int rounds)
{
    std::printf("bench-chain --udp: %d UDP devices over loopback, %d reports each, libOndrova.so through the "
                "program's binding\n",
                devices, reports);
    if (!protocol::BindUdpLibrary()) {
        std::fprintf(stderr, "bench-chain: %s not found beside the program\n", protocol::kUdpLibraryFile);
        return 1;
    }
    UdpLoadGen gen({devices});
    if (!gen.Ok()) {
        std::fprintf(stderr, "bench-chain: the device sockets could not be made\n");
        return 1;
    }
    std::vector<double> alone, chain;
    for (int r = 0; r < rounds; ++r) {
        const double a = LibraryAlone(gen, reports);
        const double c = Chain(gen, reports);
        // One failed half ends the run, so no -1 gets into the medians.
        if (a <= 0 || c <= 0) {
            std::fprintf(stderr, "bench-chain: UDP round %d did not finish (alone %.0f/s, chain %.0f/s)\n", r, a, c);
            return 1;
        }
        alone.push_back(a);
        chain.push_back(c);
    }
    const double a = Median(alone), c = Median(chain);
    // A missed target changes only the printed word, not the return value.
    std::printf("  records/s (median of %d rounds): the UDP service alone %.0f, the chain answering %.0f, ratio %.2f "
                "(target >= 0.8: %s)\n",
                rounds, a, c, c / a, c / a >= 0.8 ? "met" : "MISSED");
    return 0;
}

} // namespace tessaly::bench
