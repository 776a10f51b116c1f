/*
 * Writes pseudo-random image files, floods one device connection at a fixed rate, and condenses
 * the measured runs into a printed table. Start sends the opening frames on the caller's thread
 * and then hands the connection to Run, which builds numbered frames with Frame until time is up,
 * a write fails or Stop is called. The two threads share the stop flag and the frame count as
 * atomics. The printing half is independent of the flood: it takes finished runs and reduces each
 * phase to medians and totals.
 */
#include "bench/chain/FirmwareFloods.h"

#include "tests/sim/FirmwareClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace tessaly::bench {

bool WriteFirmwareImage(const char* name, uint32_t bytes)
{
    const std::string path = std::string(name) + ".bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::vector<uint8_t> chunk(1u << 20);
    // Seeding with the size makes the content repeatable: the same `bytes` gives the same file in
    // every run.
    uint32_t x = bytes;
    bool ok = true;
    for (uint32_t done = 0; ok && done < bytes;) {
        for (auto& b : chunk) {
            x = x * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of a generator modulo 2^32 repeat after
            // short periods.
            b = static_cast<uint8_t>(x >> 24);
        }
        const size_t n = std::min<size_t>(chunk.size(), bytes - done);
        ok = std::fwrite(chunk.data(), 1, n, f) == n;
        done += static_cast<uint32_t>(n);
    }
    // fclose comes first in the expression so that the file is closed even after a short write; it
    // also reports data that failed to flush.
    return std::fclose(f) == 0 && ok;
}

FirmwareFlood::FirmwareFlood(uint16_t port, uint32_t key, FirmwareFloodKind kind)
    : port_(port), kind_(kind), device_(key)
{
}

bool FirmwareFlood::Start()
{
    // Assigning to a std::thread that is still joinable terminates the process, so an earlier
    // flood is joined first.
    Stop();
    if (!device_.Connect(port_))
        return false;
    const uint32_t key = device_.Key();
    if (kind_ == FirmwareFloodKind::kAcks) {
        if (!device_.SendRaw(sim::BuildUpgradeRequest(key, 0, kFloodWindow, kAckImage)) ||
            !device_.SendRaw(sim::BuildUpgradeReady(key, 1)))
            return false;
    }
    // Stop() above left the flag set; unless it is cleared before the thread starts, Run would
    // leave at once.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void FirmwareFlood::Stop()
{
    stop_ = true;
    // Joining before Close keeps the connection open for as long as Run may still write to it.
    if (thread_.joinable())
        thread_.join();
    device_.Close();
}

// The frame depends only on the key and the parity of n, so the alternation carries on across
// separate writes.
sim::Bytes FirmwareFlood::Frame(uint64_t n) const
{
    const uint32_t key = device_.Key();
    if (kind_ == FirmwareFloodKind::kAcks)
        return sim::BuildBlockAck(key, n % 2 ? 4 : 1, 0);
    return sim::BuildUpgradeRequest(key, n % 2 ? 1000 : 0, 4, kRequestImage);
}

void FirmwareFlood::Run()
{
    // Every 10 ms the frames due by then, in one write, for kFloodSeconds.
    using Clock = std::chrono::steady_clock;
    const double perSecond = kind_ == FirmwareFloodKind::kAcks ? kAcksPerSecond : kRequestsPerSecond;
    const auto t0 = Clock::now();
    const auto end = t0 + std::chrono::seconds(kFloodSeconds);
    auto next = t0;
    while (!stop_.load() && Clock::now() < end) {
        // Advancing from the previous deadline, not from the current time, keeps late wake-ups
        // from adding up.
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        // A running total, so a late tick catches up: at 5000/s, 10 ms gives 50 frames and 30 ms
        // gives 150. The cap matters for a last tick that wakes past the end, and limits the acks
        // to 15000.
        const auto due = static_cast<uint64_t>(std::min<double>(elapsed, kFloodSeconds) * perSecond);
        sim::Bytes chunk;
        for (uint64_t n = sent_.load(); n < due; ++n) {
            const sim::Bytes f = Frame(n);
            chunk.insert(chunk.end(), f.begin(), f.end());
        }
        // At 50 requests/s a 10 ms tick is worth half a frame, so some ticks have nothing to send.
        if (chunk.empty())
            continue;
        if (!device_.SendRaw(chunk))
            return;
        // Counted only after the write succeeds, so a failed chunk is left out of FramesSent().
        sent_ = due;
    }
}

namespace {

// Sorts its own copy. An even count yields the upper of the two middle values (1, 2, 3, 4 gives
// 3), and an empty input yields 0.
double MedianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct PhaseSummary {
    bool ran = false;
    double duringMedian = 0, duringWorst = 0, afterMedian = 0, afterWorst = 0;
    uint64_t duringSent = 0, duringAnswered = 0, afterSent = 0, afterAnswered = 0, floodFrames = 0;
};

// Skips runs that did not happen, so their zeros can't pull the medians down. Times are medians of
// per-run figures, not of pooled samples: worst times of 40, 900 and 50 ms give 50. Counts are
// summed over the runs.
PhaseSummary Summarise(const std::vector<FirmwarePhaseRun>& runs)
{
    PhaseSummary s;
    std::vector<double> dm, dw, am, aw;
    for (const auto& r : runs) {
        if (!r.ran)
            continue;
        s.ran = true;
        dm.push_back(r.during.median);
        dw.push_back(r.during.worst);
        am.push_back(r.after.median);
        aw.push_back(r.after.worst);
        s.duringSent += r.during.sent;
        s.duringAnswered += r.during.answered;
        s.afterSent += r.after.sent;
        s.afterAnswered += r.after.answered;
        s.floodFrames += r.floodFrames;
    }
    s.duringMedian = MedianOf(dm);
    s.duringWorst = MedianOf(dw);
    s.afterMedian = MedianOf(am);
    s.afterWorst = MedianOf(aw);
    return s;
}

} // namespace

void PrintFirmwarePhases(const std::vector<FirmwarePhaseRun>& clean, const std::vector<FirmwarePhaseRun>& acks,
                         const std::vector<FirmwarePhaseRun>& requests)
{
    std::printf("  firmware floods: %d sentinel devices report every %.0f ms during a %d-s flood from one device that\n"
                "  reads nothing, %d others the same in the %d s after it; report -> answer, median and worst, each\n"
                "  the median of %d alternating rounds (a fresh service each run); answered within 2 s of the last "
                "send:\n",
                kSentinels, 1000.0 / kSentinelRate, kFloodSeconds, kSentinels, kFloodSeconds, kFirmwareRounds);
    std::printf("    %-38s %34s %34s\n", "phase", "during: median / worst, answered", "after: median / worst, answered");
    auto row = [](const char* name, const PhaseSummary& s) {
        if (!s.ran) {
            std::printf("    %-38s did not run\n", name);
            return;
        }
        char during[64], after[64];
        std::snprintf(during, sizeof during, "%.2f / %.1f ms, %llu of %llu", s.duringMedian, s.duringWorst,
                      static_cast<unsigned long long>(s.duringAnswered), static_cast<unsigned long long>(s.duringSent));
        std::snprintf(after, sizeof after, "%.2f / %.1f ms, %llu of %llu", s.afterMedian, s.afterWorst,
                      static_cast<unsigned long long>(s.afterAnswered), static_cast<unsigned long long>(s.afterSent));
        // Same column widths as the heading line; change them together.
        std::printf("    %-38s %34s %34s\n", name, during, after);
    };
    const PhaseSummary c = Summarise(clean), a = Summarise(acks), r = Summarise(requests);
    char ackName[64], requestName[64];
    std::snprintf(ackName, sizeof ackName, "ack flood (%d acks/s, window %d)", kAcksPerSecond, kFloodWindow);
    std::snprintf(requestName, sizeof requestName, "request flood (%d/s, %u MB file)", kRequestsPerSecond,
                  kRequestImageBytes >> 20);
    row("clean", c);
    row(ackName, a);
    row(requestName, r);
    std::printf("    flood frames written: %llu acks, %llu requests (over all rounds)\n",
                static_cast<unsigned long long>(a.floodFrames), static_cast<unsigned long long>(r.floodFrames));
}

} // namespace tessaly::bench
