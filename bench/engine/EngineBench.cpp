// bench-engine: the engine's side of a received data report, without a network.
//
//   bench-engine [--devices N] [--reports K] [--rounds R]
//
// N devices (default 10000, keys as the UDP load generator makes them) each send K data
// reports (default 30), in turns, each turn in an order of its own (as the data service's
// queue mixes the devices), straight into the receive thread's dispatcher: the
// record goes through the device's ring, the firmware server's check, the answer (to a
// stub link that only counts it) and the decoding for a display that drops every call.
// Figure: the thread's CPU time per record in ns, median of R rounds (default 5), beside
// its wall time. Every report must be answered once, or the run fails.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "bench/LoadGen.h"
#include "protocol/Display.h"
#include "protocol/ReceiveThread.h"
#include "protocol/Transport.h"
#include "tests/sim/DeviceFrames.h"

namespace {

uint64_t g_answers = 0;
uint64_t g_answerBytes = 0;

int CountSend(uint32_t, uint16_t length, const uint8_t[])
{
    ++g_answers;
    g_answerBytes += length;
    return 1;
}

void NoClose(uint32_t) {}

int64_t Nanoseconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int devices = 10000;
    int reports = 30;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--devices") == 0)
            devices = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--reports") == 0)
            reports = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    protocol::TcpModeFlag.store(0);

    std::vector<uint32_t> keys;
    std::vector<std::vector<uint8_t>> frames;
    uint32_t number = 10000000;
    for (int i = 0; i < devices; ++i) {
        uint32_t key;
        do
            key = tessaly::sim::KeyFromDeviceNumber(number++);
        while (!tessaly::sim::RegistrationIsPlain(key, "13800000000"));
        keys.push_back(key);
        frames.push_back(tessaly::bench::LoadReportFrame(key, 1));
    }

    // The order of every turn, made before the clock runs.
    std::vector<uint32_t> order;
    order.reserve(size_t(devices) * size_t(reports));
    std::vector<uint32_t> turn(static_cast<size_t>(devices));
    std::iota(turn.begin(), turn.end(), 0u);
    std::mt19937 random(12345);
    for (int r = 0; r < reports; ++r) {
        std::shuffle(turn.begin(), turn.end(), random);
        order.insert(order.end(), turn.begin(), turn.end());
    }

    protocol::NullDisplay display;
    protocol::ReceiveDispatcher dispatcher(display, protocol::ReceiveDispatcher::Link{&CountSend, &NoClose});
    const uint64_t perRound = uint64_t(devices) * uint64_t(reports);
    std::vector<double> cpuNs;
    std::vector<double> wallNs;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        const uint64_t answersBefore = g_answers;
        const int64_t cpu0 = Nanoseconds(CLOCK_THREAD_CPUTIME_ID);
        const int64_t wall0 = Nanoseconds(CLOCK_MONOTONIC);
        for (const uint32_t d : order) {
            dispatcher.TakeSighting();
            const auto& f = frames[d];
            dispatcher.ProcessRecord(keys[d], f.data(), int(f.size()));
        }
        const int64_t cpu1 = Nanoseconds(CLOCK_THREAD_CPUTIME_ID);
        const int64_t wall1 = Nanoseconds(CLOCK_MONOTONIC);
        if (g_answers - answersBefore != perRound)
            ok = false;
        cpuNs.push_back(double(cpu1 - cpu0) / double(perRound));
        wallNs.push_back(double(wall1 - wall0) / double(perRound));
    }
    std::printf("bench-engine: %d devices, %d data reports each, through the receive thread's dispatcher over a "
                "stub link\n",
                devices, reports);
    std::printf("  ns per record (median of %d rounds): CPU %.0f, wall %.0f; answers %s (%llu bytes)\n", rounds,
                Median(cpuNs), Median(wallNs), ok ? "all given" : "MISSING",
                static_cast<unsigned long long>(g_answerBytes));
    return ok ? 0 : 1;
}
