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

int FloodConnections(FirmwareFloodKind kind)
{
    switch (kind) {
    case FirmwareFloodKind::kNone:
        return 0;
    case FirmwareFloodKind::kFullReportsTen:
        return 10;
    default:
        return 1;
    }
}

FirmwareFlood::FirmwareFlood(uint16_t port, const std::vector<uint32_t>& keys, FirmwareFloodKind kind)
    : port_(port), kind_(kind)
{
    for (uint32_t key : keys)
        devices_.push_back(std::make_unique<sim::StuckDevice>(key));
}

bool FirmwareFlood::Start()
{
    Stop();
    const bool acks = kind_ == FirmwareFloodKind::kAcks || kind_ == FirmwareFloodKind::kFullAcks;
    for (auto& d : devices_) {
        if (!d->Connect(port_))
            return false;
        const uint32_t key = d->Key();
        if (acks && (!d->SendRaw(sim::BuildUpgradeRequest(key, 0, kFloodWindow, kAckImage)) ||
                     !d->SendRaw(sim::BuildUpgradeReady(key, 1))))
            return false;
    }
    stop_ = false;
    const bool fullSpeed = kind_ == FirmwareFloodKind::kFullAcks || kind_ == FirmwareFloodKind::kFullReports ||
                           kind_ == FirmwareFloodKind::kFullReportsTen;
    for (auto& d : devices_) {
        sim::StuckDevice* device = d.get();
        threads_.emplace_back([this, device, fullSpeed] {
            if (fullSpeed)
                RunFullSpeed(*device);
            else
                RunAtRate(*device);
        });
    }
    return true;
}

void FirmwareFlood::Stop()
{
    stop_ = true;
    for (auto& t : threads_)
        t.join();
    threads_.clear();
    for (auto& d : devices_)
        d->Close();
}

sim::Bytes FirmwareFlood::Frame(uint32_t key, uint64_t n) const
{
    switch (kind_) {
    case FirmwareFloodKind::kAcks:
        return sim::BuildBlockAck(key, n % 2 ? 4 : 1, 0);
    case FirmwareFloodKind::kFullAcks:
        return sim::BuildBlockAck(key, 1, 0);
    case FirmwareFloodKind::kFullReports:
    case FirmwareFloodKind::kFullReportsTen:
        return sim::BuildFrameBytes(key, sim::kClassDevice, sim::kCmdDataReport,
                                    sim::BuildSimpleIoState(uint8_t(n), int32_t(n), 1000));
    default:
        return sim::BuildUpgradeRequest(key, n % 2 ? 1000 : 0, 4, kRequestImage);
    }
}

void FirmwareFlood::RunAtRate(sim::StuckDevice& device)
{
    // Every 10 ms the frames due by then, in one write, for kFloodSeconds.
    using Clock = std::chrono::steady_clock;
    const double perSecond = kind_ == FirmwareFloodKind::kAcks ? kAcksPerSecond : kRequestsPerSecond;
    const auto t0 = Clock::now();
    const auto end = t0 + std::chrono::seconds(kFloodSeconds);
    auto next = t0;
    while (!stop_.load() && Clock::now() < end) {
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        const auto due = static_cast<uint64_t>(std::min<double>(elapsed, kFloodSeconds) * perSecond);
        sim::Bytes chunk;
        for (uint64_t n = sent_.load(); n < due; ++n) {
            const sim::Bytes f = Frame(device.Key(), n);
            chunk.insert(chunk.end(), f.begin(), f.end());
        }
        if (chunk.empty())
            continue;
        if (!device.SendRaw(chunk))
            return;
        sent_ = due;
    }
}

void FirmwareFlood::RunFullSpeed(sim::StuckDevice& device)
{
    // Writes of 64 KiB of frames, each waiting while the centre takes nothing, for
    // kFloodSeconds.
    sim::Bytes chunk;
    uint64_t frames = 0;
    while (chunk.size() < 64 * 1024) {
        const sim::Bytes f = Frame(device.Key(), frames++);
        chunk.insert(chunk.end(), f.begin(), f.end());
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kFloodSeconds);
    while (!stop_.load() && std::chrono::steady_clock::now() < end && device.SendRaw(chunk))
        sent_ += frames;
}

SentinelFigures RunSentinels(Fleet& fleet)
{
    const int before = fleet.Registered();
    fleet.RunRate(kSentinelRate, kFloodSeconds);
    SentinelFigures f;
    f.closed = before - fleet.Registered();
    f.sent = fleet.Sent();
    f.answered = fleet.Answers();
    f.median = Percentile(fleet.Latencies(), 0.50);
    f.p99 = Percentile(fleet.Latencies(), 0.99);
    f.worst = Percentile(fleet.Latencies(), 1.0);
    return f;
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
    double duringMedian = 0, duringP99 = 0, duringWorst = 0, afterMedian = 0, afterP99 = 0, afterWorst = 0;
    uint64_t duringSent = 0, duringAnswered = 0, afterSent = 0, afterAnswered = 0, floodFrames = 0;
    bool queueCounted = true;
    uint64_t duringQueued = 0, afterQueued = 0;
    int runs = 0, shortRuns = 0, closed = 0;
};

PhaseSummary Summarise(const std::vector<FirmwarePhaseRun>& runs)
{
    PhaseSummary s;
    std::vector<double> dm, dp, dw, am, ap, aw;
    for (const auto& r : runs) {
        if (!r.ran)
            continue;
        s.ran = true;
        dm.push_back(r.during.median);
        dp.push_back(r.during.p99);
        dw.push_back(r.during.worst);
        am.push_back(r.after.median);
        ap.push_back(r.after.p99);
        aw.push_back(r.after.worst);
        s.duringSent += r.during.sent;
        s.duringAnswered += r.during.answered;
        s.afterSent += r.after.sent;
        s.afterAnswered += r.after.answered;
        s.floodFrames += r.floodFrames;
        s.queueCounted &= r.during.queueCounted && r.after.queueCounted;
        s.duringQueued += r.during.queued;
        s.afterQueued += r.after.queued;
        ++s.runs;
        s.shortRuns += r.during.closed + r.after.closed > 0 ? 1 : 0;
        s.closed += r.during.closed + r.after.closed;
    }
    s.duringMedian = MedianOf(dm);
    s.duringP99 = MedianOf(dp);
    s.duringWorst = MedianOf(dw);
    s.afterMedian = MedianOf(am);
    s.afterP99 = MedianOf(ap);
    s.afterWorst = MedianOf(aw);
    return s;
}

std::string PhaseName(FirmwareFloodKind kind)
{
    char name[96];
    switch (kind) {
    case FirmwareFloodKind::kNone:
        return "clean";
    case FirmwareFloodKind::kAcks:
        std::snprintf(name, sizeof name, "ack flood (%d acks/s, window %d)", kAcksPerSecond, kFloodWindow);
        return name;
    case FirmwareFloodKind::kRequests:
        std::snprintf(name, sizeof name, "request flood (%d/s, %u MB file)", kRequestsPerSecond,
                      kRequestImageBytes >> 20);
        return name;
    case FirmwareFloodKind::kFullAcks:
        return "ack flood at full speed";
    case FirmwareFloodKind::kFullReports:
        return "report flood at full speed";
    case FirmwareFloodKind::kFullReportsTen:
        return "report flood at full speed, 10 devices";
    }
    return "?";
}

} // namespace

void PrintFirmwarePhases(const std::vector<FloodPhaseRuns>& phases)
{
    bool queueCounted = true;
    for (const FloodPhaseRuns& p : phases)
        queueCounted &= Summarise(p.runs).queueCounted;
    std::printf("  floods: %d sentinel devices report every %.0f ms during a %d-s flood from devices that read\n"
                "  nothing, %d others the same in the %d s after it; report -> answer, median / p99 / worst, each\n"
                "  the median of %d alternating rounds; answered within 2 s of the last send, and lost (%s):\n",
                kSentinels, 1000.0 / kSentinelRate, kFloodSeconds, kSentinels, kFloodSeconds, kFirmwareRounds,
                queueCounted ? "never\n  reached the centre's queue" : "not\n  answered");
    std::printf("    %-40s %44s %44s\n", "phase", "during: median / p99 / worst, answered", "after: median / p99 / worst, answered");
    auto figures = [queueCounted](double median, double p99, double worst, uint64_t answered, uint64_t sent,
                                  uint64_t queued) {
        const uint64_t reached = queueCounted ? queued : answered;
        char text[128];
        std::snprintf(text, sizeof text, "%.2f / %.1f / %.1f ms, %llu of %llu (%llu lost)", median, p99, worst,
                      static_cast<unsigned long long>(answered), static_cast<unsigned long long>(sent),
                      static_cast<unsigned long long>(sent > reached ? sent - reached : 0));
        return std::string(text);
    };
    std::string frames, cut;
    for (const FloodPhaseRuns& p : phases) {
        const PhaseSummary s = Summarise(p.runs);
        const std::string name = PhaseName(p.kind);
        if (!s.ran) {
            std::printf("    %-40s did not run\n", name.c_str());
            continue;
        }
        std::printf("    %-40s %44s %44s\n", name.c_str(),
                    figures(s.duringMedian, s.duringP99, s.duringWorst, s.duringAnswered, s.duringSent,
                            s.duringQueued)
                        .c_str(),
                    figures(s.afterMedian, s.afterP99, s.afterWorst, s.afterAnswered, s.afterSent, s.afterQueued)
                        .c_str());
        if (p.kind != FirmwareFloodKind::kNone)
            frames += (frames.empty() ? "" : ", ") + std::to_string(s.floodFrames) + " " + name;
        if (s.shortRuns > 0 || s.runs < int(p.runs.size()))
            cut += "    " + name + ": " + std::to_string(int(p.runs.size()) - s.runs) + " of " +
                   std::to_string(p.runs.size()) + " rounds did not run, " + std::to_string(s.shortRuns) +
                   " ran short (" + std::to_string(s.closed) + " sentinel connections closed during their run)\n";
    }
    std::printf("    flood frames written (over all rounds): %s\n", frames.c_str());
    std::printf("%s", cut.empty() ? "    every round ran whole\n" : cut.c_str());
}

} // namespace tessaly::bench
