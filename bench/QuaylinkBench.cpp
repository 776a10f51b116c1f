// bench-quaylink: the device-link library under load, beside a minimal epoll baseline.
//
// Every run uses three processes: the server (libQuaylink or the baseline) with a puller
// that empties its queue, the load generator (LoadGen), and this one, which only
// coordinates and prints. So each side is bound only by its own descriptor limit and its
// memory figures are its own.
//
//   bench-quaylink                 standard run, then the capacity run
//   bench-quaylink --standard      N devices (default 10000), K reports each (default 40)
//   bench-quaylink --max           as many devices as the descriptor limit allows, at once
//   bench-quaylink --phases        the others beside a churn and beside flooding devices that
//                                  read nothing, each beside the same run without them; then
//                                  sentinels beside devices that write at full speed (block
//                                  acks, data reports, data reports from ten devices)
//   options: --devices N --reports K --sources S --threads T (generator) --connect C
//            (registrations in progress) --window W (frames ahead of the puller)
//            --repeat R (alternating runs per server; the fastest of each is printed)
#include "bench/BaselineServer.h"
#include "bench/BenchProcess.h"
#include "bench/chain/FirmwareFloods.h"
#include "bench/LoadGen.h"
#include "bench/LoadGenDisturb.h"
#include "bench/LoadGenFleet.h"
#include "linkservice/IOCPServer.h"
#include "linkservice/Quaylink.h"
#include "platform/sys/Library.h"
#include "tests/fixtures/LoopbackPort.h"

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <new>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unordered_map>
#include <unistd.h>
#include <vector>

using namespace tessaly::bench;

namespace {

// Phases of one run, in order.
enum Phase : int { kInit, kServerReady, kRegistered, kMeasured, kSent, kDone };

struct Shared {
    std::atomic<int> phase;
    std::atomic<int> serverFailed;
    std::atomic<int> port;
    // Written by the server's puller.
    std::atomic<uint64_t> flagsPulled;
    std::atomic<uint64_t> bytesPulled;
    std::atomic<uint64_t> recordsPulled;
    std::atomic<int64_t> lastPullNs;
    // Written by the server when every device has registered.
    std::atomic<int> modemCount;
    std::atomic<uint64_t> recordsAtRegistered;
    std::atomic<long> rssBeforeKb;
    std::atomic<long> rssRegisteredKb;
    std::atomic<long> hwmKb;
    std::atomic<long> serverFdLimit;
    // Written by the generator.
    std::atomic<int> registered;
    std::atomic<int> failed;
    std::atomic<int> closedByPeer;
    std::atomic<int64_t> registerNs;
    std::atomic<uint64_t> registrationBytes;
    std::atomic<uint64_t> framesSent;
    std::atomic<uint64_t> bytesSent;
    std::atomic<int64_t> sendStartNs;
};

struct Options {
    int devices = 10000;
    int reports = 40;
    int repeat = 2;           // alternating runs of each server; the fastest is shown
    int sources = 8;
    int threads = 4;
    int connectWindow = 128;  // registrations in progress at once, all threads together
    uint64_t window = 20000;
};

// The server side, behind the same four calls for both kinds.
struct Server {
    virtual ~Server() = default;
    virtual bool Start(uint16_t& port) = 0;
    virtual void Stop() = 0;
    virtual int Next(DataRecord* out) = 0;
    virtual int Count() = 0;
};

struct Baseline : Server {
    BaselineServer s;
    bool Start(uint16_t& port) override { return s.Start(port); }
    void Stop() override { s.Stop(); }
    int Next(DataRecord* out) override { return s.GetNextData(out); }
    int Count() override { return s.ModemCount(); }
};

std::string LibraryPath() { return platform::ProgramDirectory() + "/../lib/libQuaylink.so"; }

uint16_t FreePort() { return uint16_t(tessaly::fixtures::FreeLoopbackPort(SOCK_STREAM)); }

struct Library : Server {
    int (*start)(uint32_t) = nullptr;
    void (*stop)() = nullptr;
    int (*next)(DataRecord*, int) = nullptr;
    int (*count)() = nullptr;
    int (*send)(uint32_t, uint16_t, const uint8_t*) = nullptr;

    bool Load()
    {
        void* h = platform::LoadLibraryAt(LibraryPath());
        if (!h)
            return false;
        start = reinterpret_cast<int (*)(uint32_t)>(platform::FindFunction(h, "QdStartService"));
        stop = reinterpret_cast<void (*)()>(platform::FindFunction(h, "QdStopService"));
        next = reinterpret_cast<int (*)(DataRecord*, int)>(platform::FindFunction(h, "QdGetNextData"));
        count = reinterpret_cast<int (*)()>(platform::FindFunction(h, "QdGetModemCount"));
        send = reinterpret_cast<int (*)(uint32_t, uint16_t, const uint8_t*)>(platform::FindFunction(h, "QdSendData"));
        return start && stop && next && count && send;
    }
    bool Start(uint16_t& port) override
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = FreePort();
            if (port != 0 && start(port) == 1)
                return true;
        }
        return false;
    }
    void Stop() override { stop(); }
    int Next(DataRecord* out) override { return next(out, 0); }
    int Count() override { return count(); }
};

int ServerProcess(bool library, Shared* sh)
{
    sh->serverFdLimit = RaiseDescriptorLimit();
    std::unique_ptr<Server> server;
    if (library) {
        auto lib = std::make_unique<Library>();
        if (!lib->Load()) {
            sh->serverFailed = 1;
            sh->phase = kServerReady;
            return 1;
        }
        server = std::move(lib);
    } else {
        server = std::make_unique<Baseline>();
    }
    uint16_t port = 0;
    if (!server->Start(port)) {
        sh->serverFailed = 1;
        sh->phase = kServerReady;
        return 1;
    }
    sh->rssBeforeKb = StatusKb("VmRSS");
    sh->port = port;
    sh->phase = kServerReady;

    std::atomic<bool> stopPull{false};
    std::thread puller([&] {
        auto rec = std::make_unique<DataRecord>();
        int idle = 0;
        while (!stopPull.load(std::memory_order_relaxed)) {
            if (server->Next(rec.get()) == 1) {
                idle = 0;
                sh->flagsPulled.fetch_add(CountFlagBytes(rec->data, rec->length), std::memory_order_relaxed);
                sh->bytesPulled.fetch_add(rec->length, std::memory_order_relaxed);
                sh->recordsPulled.fetch_add(1, std::memory_order_relaxed);
                sh->lastPullNs.store(MonotonicNs(), std::memory_order_release);
            } else if (++idle < 64) {
                std::this_thread::yield();
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        }
    });

    // All devices registered: wait until their registrations are pulled, then measure.
    WaitUntil([&] { return sh->phase.load() >= kRegistered; }, 120000);
    WaitUntil([&] { return sh->flagsPulled.load() >= 2 * uint64_t(sh->registered.load()); }, 10000);
    sh->modemCount = server->Count();
    sh->recordsAtRegistered = sh->recordsPulled.load();
    sh->rssRegisteredKb = StatusKb("VmRSS");
    sh->phase = kMeasured;

    WaitUntil([&] { return sh->phase.load() >= kDone; }, 180000);
    stopPull = true;
    puller.join();
    sh->hwmKb = StatusKb("VmHWM");
    server->Stop();
    return 0;
}

int GeneratorProcess(const Options& o, Shared* sh)
{
    RaiseDescriptorLimit();
    if (!WaitUntil([&] { return sh->phase.load() >= kServerReady; }, 20000) || sh->serverFailed.load())
        return 1;
    // The devices are split over a few generator threads, each with its own epoll loop,
    // its own source addresses and its own share of the window.
    const int threads = std::max(1, std::min(o.threads, o.devices));
    std::vector<std::unique_ptr<LoadGen>> gens;
    for (int t = 0; t < threads; ++t) {
        LoadGenConfig c;
        c.port = uint16_t(sh->port.load());
        c.devices = o.devices / threads + (t < o.devices % threads ? 1 : 0);
        c.firstDeviceNumber = 10000000 + uint32_t(t) * 10000000;
        c.reportsPerDevice = o.reports;
        c.sourceAddresses = std::max(1, o.sources / threads);
        c.firstSourceAddress = t * c.sourceAddresses;
        c.connectWindow = std::max(1, o.connectWindow / threads);
        c.window = std::max<uint64_t>(1, o.window / uint64_t(threads));
        c.consumedFrames = [sh, threads] {
            const uint64_t frames = sh->flagsPulled.load(std::memory_order_relaxed) / 2;
            const uint64_t regs = uint64_t(sh->registered.load(std::memory_order_relaxed));
            return (frames > regs ? frames - regs : 0) / uint64_t(threads);
        };
        gens.push_back(std::make_unique<LoadGen>(c));
    }
    auto each = [&](auto&& work) {
        std::vector<std::thread> running;
        for (auto& g : gens)
            running.emplace_back([&g, &work] { work(*g); });
        for (auto& t : running)
            t.join();
    };
    each([](LoadGen& g) { g.Register(); });
    int registered = 0, failed = 0;
    uint64_t regBytes = 0;
    double regSecs = 0;
    for (auto& g : gens) {
        registered += g->Stats().registered;
        failed += g->Stats().failed;
        regBytes += g->Stats().registrationBytes;
        regSecs = std::max(regSecs, g->Stats().registerSeconds);
    }
    sh->registered = registered;
    sh->failed = failed;
    sh->registerNs = int64_t(regSecs * 1e9);
    sh->registrationBytes = regBytes;
    sh->phase = kRegistered;
    // Connections stay open until the server has counted them.
    if (!WaitUntil([&] { return sh->phase.load() >= kMeasured; }, 30000))
        return 1;
    const int64_t start = MonotonicNs();
    each([](LoadGen& g) { g.SendReports(); });
    uint64_t frames = 0, bytes = 0;
    int closed = 0;
    for (auto& g : gens) {
        frames += g->Stats().framesSent;
        bytes += g->Stats().bytesSent;
        closed += g->Stats().closedByPeer;
    }
    sh->framesSent = frames;
    sh->bytesSent = bytes;
    sh->sendStartNs = start;
    sh->closedByPeer = closed;
    sh->phase = kSent;
    each([sh](LoadGen& g) { g.Pump(180000, [sh] { return sh->phase.load() >= kDone; }); });
    return 0;
}

struct Result {
    bool ran = false;
    int devices = 0, registered = 0, failed = 0, modemsAtOnce = 0, closedByPeer = 0;
    double regsPerSec = 0, framesPerSec = 0, recordsPerSec = 0;
    double rssPerConn = 0;  // bytes
    long peakKb = 0;
    uint64_t frames = 0, records = 0;
    int64_t lostBytes = 0;
};

Result RunOnce(bool library, const Options& o, Shared* sh)
{
    sh->~Shared();
    std::memset(static_cast<void*>(sh), 0, sizeof *sh);
    new (sh) Shared();
    Result r;
    r.devices = o.devices;
    const pid_t server = ForkChild([&] { return ServerProcess(library, sh); });
    const pid_t gen = ForkChild([&] { return GeneratorProcess(o, sh); });
    WaitUntil([&] { return sh->phase.load() >= kSent || sh->serverFailed.load(); }, 150000);
    if (sh->serverFailed.load()) {
        sh->phase = kDone;
        WaitChild(gen, 10000);
        WaitChild(server, 10000);
        return r;
    }
    const uint64_t expectedFlags = 2 * (uint64_t(sh->registered.load()) + sh->framesSent.load());
    const uint64_t expectedBytes = sh->registrationBytes.load() + sh->bytesSent.load();
    // Everything sent has reached the queue once the puller has seen every byte; stop
    // waiting when nothing more arrives for two seconds.
    uint64_t lastSeen = 0;
    int64_t lastChange = MonotonicNs();
    while (sh->bytesPulled.load() < expectedBytes) {
        const uint64_t now = sh->bytesPulled.load();
        if (now != lastSeen) {
            lastSeen = now;
            lastChange = MonotonicNs();
        } else if (MonotonicNs() - lastChange > 2000000000LL) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sh->phase = kDone;
    WaitChild(gen, 20000);
    WaitChild(server, 20000);

    r.ran = true;
    r.registered = sh->registered.load();
    r.failed = sh->failed.load();
    r.modemsAtOnce = sh->modemCount.load();
    r.closedByPeer = sh->closedByPeer.load();
    r.regsPerSec = sh->registerNs.load() > 0 ? r.registered / (double(sh->registerNs.load()) / 1e9) : 0;
    const double sendSecs = double(sh->lastPullNs.load() - sh->sendStartNs.load()) / 1e9;
    r.frames = sh->framesSent.load();
    r.records = sh->recordsPulled.load() - sh->recordsAtRegistered.load();
    if (sendSecs > 0 && sh->flagsPulled.load() >= expectedFlags) {
        r.framesPerSec = double(r.frames) / sendSecs;
        r.recordsPerSec = double(r.records) / sendSecs;
    }
    r.rssPerConn = r.registered > 0
                       ? double(sh->rssRegisteredKb.load() - sh->rssBeforeKb.load()) * 1024.0 / r.registered
                       : 0;
    r.peakKb = sh->hwmKb.load();
    r.lostBytes = int64_t(expectedBytes) - int64_t(sh->bytesPulled.load());
    return r;
}

void PrintHeader()
{
    std::printf("  %-10s %8s %9s %10s %11s %11s %10s %10s %s\n", "server", "devices", "at once", "regs/s",
                "frames/s", "records/s", "RSS/conn", "peak RSS", "lost");
}

void Print(const char* name, const Result& r)
{
    if (!r.ran) {
        std::printf("  %-10s did not run\n", name);
        return;
    }
    std::printf("  %-10s %8d %9d %10.0f %11.0f %11.0f %8.0f B %7.1f MB %s", name, r.registered, r.modemsAtOnce,
                r.regsPerSec, r.framesPerSec, r.recordsPerSec, r.rssPerConn, r.peakKb / 1024.0,
                r.lostBytes == 0 && r.failed == 0 ? "nothing" : "");
    if (r.lostBytes != 0)
        std::printf("%lld bytes", static_cast<long long>(r.lostBytes));
    if (r.failed != 0)
        std::printf(" %d registrations failed", r.failed);
    if (r.closedByPeer != 0)
        std::printf(" %d closed by the server", r.closedByPeer);
    std::printf("\n");
}

// Of several runs of one server: the figures of its fastest run, with the losses and
// failures of every run.
Result Merge(const Result& best, const Result& next)
{
    if (!best.ran)
        return next;
    if (!next.ran)
        return best;
    Result r = next.framesPerSec > best.framesPerSec ||
                       (next.framesPerSec == best.framesPerSec && next.regsPerSec > best.regsPerSec)
                   ? next
                   : best;
    r.lostBytes = std::max(std::abs(best.lostBytes), std::abs(next.lostBytes));
    r.failed = std::max(best.failed, next.failed);
    r.closedByPeer = std::max(best.closedByPeer, next.closedByPeer);
    r.modemsAtOnce = std::min(best.modemsAtOnce, next.modemsAtOnce);
    return r;
}

bool Scenario(const char* title, const Options& o, Shared* sh, bool haveLibrary, bool capacity)
{
    std::printf("%s: %d devices from %d source addresses, %d reports each, window %llu frames, "
                "best of %d alternating runs\n",
                title, o.devices, o.sources, o.reports, static_cast<unsigned long long>(o.window), o.repeat);
    Result base, lib;
    for (int i = 0; i < o.repeat; ++i) {
        base = Merge(base, RunOnce(false, o, sh));
        if (haveLibrary)
            lib = Merge(lib, RunOnce(true, o, sh));
    }
    PrintHeader();
    Print("baseline", base);
    if (!haveLibrary) {
        std::printf("  %s not built: baseline only\n", LibraryPath().c_str());
        return base.ran;
    }
    Print("Quaylink", lib);
    if (!lib.ran || !base.ran)
        return false;
    const double ratio = base.framesPerSec > 0 ? lib.framesPerSec / base.framesPerSec : 0;
    const double regRatio = base.regsPerSec > 0 ? lib.regsPerSec / base.regsPerSec : 0;
    const bool allAtOnce = lib.modemsAtOnce == o.devices;
    const bool nothingLost = lib.lostBytes == 0 && lib.failed == 0;
    std::printf("  Quaylink/baseline: registrations/s %.2f, RSS/conn %.2f", regRatio,
                base.rssPerConn > 0 ? lib.rssPerConn / base.rssPerConn : 0.0);
    if (lib.frames > 0)
        std::printf(", frames/s %.2f (target >= 0.80: %s)", ratio, ratio >= 0.8 ? "met" : "MISSED");
    std::printf("\n");
    if (capacity) {
        std::printf("  registered at once: %d of %d (%s), nothing lost: %s\n", lib.modemsAtOnce, o.devices,
                    allAtOnce ? "met" : "MISSED", nothingLost ? "yes" : "NO");
        std::printf("  Quaylink memory per connection: %.1f KB (target <= 10 KB: %s)\n", lib.rssPerConn / 1024.0,
                    lib.rssPerConn <= 10 * 1024.0 ? "met" : "MISSED");
    }
    return true;
}

// ---- the others beside churning and flooding devices ----------------------------------
//
// The server process runs the library with a puller that answers every data report with
// its D0 10 acknowledgement through QdSendData, as the centre does. The generator process
// runs the phases one after another: the others register and report at a steady rate,
// alone, beside a churn of connect-register-leave, and beside 1 % of devices (at least
// 10) that flood reports and read nothing.
using tessaly::bench::kPhaseRounds;

struct PhaseShared {
    std::atomic<int> port;
    std::atomic<int> serverFailed;
    std::atomic<int> finished;      // generator done
    std::atomic<long> serverRssKb;  // sampled every 50 ms by the server
    // The flood round under way, and how many of its flooding devices the server has
    // brought to a full backlog.
    std::atomic<int> floodRound;
    std::atomic<int> fullDevices;
    std::atomic<uint64_t> heldBytes;  // taken by the fills of this round
    tessaly::bench::PhaseFigures runs[3][kPhaseRounds];
    // The floods at full speed beside sentinels, clean first (kFloodKinds).
    tessaly::bench::FirmwarePhaseRun floodRuns[4][tessaly::bench::kFirmwareRounds];
    // The data reports of the two sentinel fleets (during, after) that the server took
    // from the queue since the generator last set sentinelRound.
    std::atomic<int> sentinelRound;
    std::atomic<uint64_t> sentinelQueued[2];
};

constexpr tessaly::bench::FirmwareFloodKind kFloodKinds[4] = {
    tessaly::bench::FirmwareFloodKind::kNone, tessaly::bench::FirmwareFloodKind::kFullAcks,
    tessaly::bench::FirmwareFloodKind::kFullReports, tessaly::bench::FirmwareFloodKind::kFullReportsTen};
constexpr uint32_t kSentinelsDuringNumber = 71000000;
constexpr uint32_t kSentinelsAfterNumber = 72000000;
constexpr uint32_t kFullFloodNumber = 73000000;

constexpr int kPhaseDevices = 10000;
constexpr int kPhaseSeconds = 8;
constexpr int kChurnPerSecond = 1000;
constexpr int kFloodRate = 200;
constexpr int kFlooders = std::max(10, kPhaseDevices / 100);
constexpr uint32_t kFloodFirstNumber = 70000000;  // the flooding devices' numbers start here
constexpr int kPhasesBoundMs = 1200000;

int PhaseServerProcess(PhaseShared* sh)
{
    RaiseDescriptorLimit();
    Library lib;
    uint16_t port = 0;
    if (!lib.Load() || !lib.Start(port)) {
        sh->serverFailed = 1;
        return 1;
    }
    sh->port = port;
    std::atomic<bool> stop{false};
    std::thread sampler([&] {
        while (!stop.load()) {
            sh->serverRssKb = StatusKb("VmRSS");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    auto rec = std::make_unique<DataRecord>();
    // A flooder's first record once its round began: the server sends it frames it never
    // reads until the link refuses one, so that its backlog is full and every answer to it
    // is refused.
    int round = 0;
    const std::vector<uint32_t> floodKeys = tessaly::bench::PlainDeviceKeys(kFloodFirstNumber, kFlooders);
    std::unordered_map<uint32_t, bool> floodFull;
    // The sentinels' reports are cut from their records whole, whatever the reads' edges.
    struct Sentinel {
        int fleet;
        tessaly::sim::FrameCutter cutter;
    };
    std::unordered_map<uint32_t, Sentinel> sentinels;
    for (int fleet = 0; fleet < 2; ++fleet)
        for (uint32_t key : tessaly::bench::PlainDeviceKeys(fleet == 0 ? kSentinelsDuringNumber : kSentinelsAfterNumber,
                                                            tessaly::bench::kSentinels))
            sentinels[key].fleet = fleet;
    int sentinelRound = 0;
    std::vector<tessaly::sim::Bytes> frames;
    int idle = 0;
    while (sh->finished.load() == 0) {
        if (lib.Next(rec.get()) != 1) {
            if (++idle < 64)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        idle = 0;
        if (sh->floodRound.load() != round) {
            round = sh->floodRound.load();
            floodFull.clear();
            for (uint32_t key : floodKeys)
                floodFull[key] = false;
        }
        if (auto it = floodFull.find(rec->deviceKey); it != floodFull.end() && !it->second) {
            sh->heldBytes += tessaly::bench::FillBacklog(lib.send, rec->deviceKey);
            it->second = true;
            ++sh->fullDevices;
        }
        if (auto it = sentinels.find(rec->deviceKey); it != sentinels.end()) {
            if (sh->sentinelRound.load() != sentinelRound) {
                sentinelRound = sh->sentinelRound.load();
                for (auto& [key, s] : sentinels)
                    s.cutter.Reset();
            }
            frames.clear();
            it->second.cutter.Feed(rec->data, rec->length, frames);
            for (const auto& raw : frames)
                if (const auto f = tessaly::sim::DecodeFrame(raw); f && f->cls == 0x50 && f->cmd == 0x10)
                    ++sh->sentinelQueued[it->second.fleet];
        }
        // Every data report of the record is answered: D0 10 {01, report number}.
        const uint8_t* p = rec->data;
        const uint8_t* end = p + rec->length;
        while ((p = static_cast<const uint8_t*>(std::memchr(p, 0x7E, size_t(end - p)))) != nullptr) {
            const uint8_t* q = static_cast<const uint8_t*>(std::memchr(p + 1, 0x7E, size_t(end - p - 1)));
            if (!q)
                break;
            const auto f = tessaly::sim::DecodeFrame(p, size_t(q - p + 1));
            if (f && f->cls == 0x50 && f->cmd == 0x10 && !f->data.empty()) {
                const auto answer = tessaly::sim::BuildFrameBytes(rec->deviceKey, 0xD0, 0x10, {0x01, f->data[0]});
                lib.send(rec->deviceKey, uint16_t(answer.size()), answer.data());
            }
            p = q + 1;
        }
    }
    stop = true;
    sampler.join();
    lib.Stop();
    return 0;
}

// Sentinels report every 100 ms while devices that read nothing write at full speed, and
// in the seconds after, beside the same sentinels alone; rounds of the kinds by turns.
void RunFullSpeedFloods(uint16_t port, PhaseShared* sh)
{
    using namespace tessaly::bench;
    for (int round = 0; round < kFirmwareRounds; ++round) {
        for (int k = 0; k < 4; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last phase's closes settle
            FirmwarePhaseRun& r = sh->floodRuns[k][round];
            Fleet during(port, kSentinelsDuringNumber, kSentinels, "127.0.1.9");
            Fleet after(port, kSentinelsAfterNumber, kSentinels, "127.0.1.10");
            if (!during.Register(30000) || !after.Register(30000))
                continue;
            FirmwareFlood flood(port, PlainDeviceKeys(kFullFloodNumber, FloodConnections(kFloodKinds[k])),
                                kFloodKinds[k]);
            if (kFloodKinds[k] != FirmwareFloodKind::kNone && !flood.Start())
                continue;
            sh->sentinelQueued[0] = 0;
            sh->sentinelQueued[1] = 0;
            ++sh->sentinelRound;
            r.during = RunSentinels(during);
            r.after = RunSentinels(after);
            // What reached the queue is taken by the server's puller in its own time.
            WaitUntil([&] { return sh->sentinelQueued[0].load() >= r.during.sent &&
                                   sh->sentinelQueued[1].load() >= r.after.sent; }, 10000);
            for (int fleet = 0; fleet < 2; ++fleet) {
                SentinelFigures& f = fleet == 0 ? r.during : r.after;
                f.queueCounted = true;
                f.queued = sh->sentinelQueued[fleet].load();
            }
            r.floodFrames = flood.FramesSent();
            r.ran = true;
        }
    }
}

int PhaseGeneratorProcess(PhaseShared* sh)
{
    RaiseDescriptorLimit();
    if (!WaitUntil([&] { return sh->port.load() != 0 || sh->serverFailed.load(); }, 20000) || sh->serverFailed.load())
        return 1;
    const uint16_t port = uint16_t(sh->port.load());
    const char* sources[3] = {"127.0.1.1", "127.0.1.2", "127.0.1.3"};
    // A first round of the three phases, unmeasured: the library's tables and pools and
    // the allocator's free room are then as large as the phases need. The first of each
    // phase grows the centre by up to a few tens of megabytes, the clean one too, which
    // would otherwise be taken for what the flooders hold.
    for (int run = -3; run < 3 * kPhaseRounds; ++run) {
        const int i = (run + 3) % 3;
        tessaly::bench::PhaseFigures f;
        std::unique_ptr<tessaly::bench::Churn> churn;
        std::unique_ptr<tessaly::bench::Flood> flood;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last phase's closes settle
        const long rss0 = sh->serverRssKb.load();
        long rssConnected = rss0;
        if (i == 1) {
            churn = std::make_unique<tessaly::bench::Churn>(port, 60000000, 200, "127.0.1.4", kChurnPerSecond);
            churn->Start();
        } else if (i == 2) {
            // The flooders' backlogs are filled first, so that the phase runs beside devices
            // whose every answer is refused.
            flood = std::make_unique<tessaly::bench::Flood>(port, kFloodFirstNumber, kFlooders, "127.0.1.5",
                                                            kFloodRate);
            sh->fullDevices = 0;
            sh->heldBytes = 0;
            f.flooding = flood->Start([&] { return sh->fullDevices.load() >= kFlooders; }, 60000,
                                      [&] {
                                          // The registrations are in and sampled; then the
                                          // server may fill.
                                          std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                          rssConnected = sh->serverRssKb.load();
                                          ++sh->floodRound;
                                      });
            f.filled = flood->Filled();
            f.heldBytes = sh->heldBytes.load();
            f.fillSeconds = flood->FillSeconds();
        }
        double registered = 0, seconds = 0;
        {
            tessaly::bench::Fleet fleet(port, 10000000, kPhaseDevices, sources[i]);
            if (fleet.Register(30000)) {
                registered = fleet.Registered();
                seconds = fleet.RegisterSeconds();
                fleet.RunRate(1.0, kPhaseSeconds);
                f.ran = true;
                f.sent = fleet.Sent();
                f.answered = fleet.Answers();
                f.answersPerSec = fleet.RateSeconds() > 0 ? double(fleet.Answers()) / fleet.RateSeconds() : 0;
                f.p99 = tessaly::bench::Percentile(fleet.Latencies(), 0.99);
            }
            f.rssGrowthKb = sh->serverRssKb.load() - rss0;
            if (flood)
                f.backlogGrowthKb = sh->serverRssKb.load() - rssConnected;
        }
        // More registrations of the same devices beside the same disturbance (see
        // kRegistrationBursts).
        for (int burst = 1; f.ran && run >= 0 && burst < tessaly::bench::kRegistrationBursts; ++burst) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the closes settle
            tessaly::bench::Fleet fleet(port, 10000000, kPhaseDevices, sources[i]);
            fleet.Register(30000);
            registered += fleet.Registered();
            seconds += fleet.RegisterSeconds();
        }
        if (f.ran)
            f.regsPerSec = seconds > 0 ? registered / seconds : 0;
        if (churn) {
            churn->Stop();
            f.disturbances = churn->Cycles();
            f.failures = churn->Failures();
        }
        if (flood) {
            f.disturbances = flood->ReportsSent();
            flood->Stop();
        }
        if (run >= 0)
            sh->runs[i][run / 3] = f;
    }
    RunFullSpeedFloods(port, sh);
    sh->finished = 1;
    return 0;
}

bool PhasesScenario(bool haveLibrary)
{
    std::printf("phases: %d devices at 1 report/s for %d s over Quaylink with a puller that answers every "
                "report, alone, beside a churn and beside flooding devices\n",
                kPhaseDevices, kPhaseSeconds);
    if (!haveLibrary) {
        std::printf("  %s not built\n", LibraryPath().c_str());
        return false;
    }
    auto* sh = new (SharedMemory(sizeof(PhaseShared))) PhaseShared();
    const pid_t server = ForkChild([&] { return PhaseServerProcess(sh); });
    const pid_t gen = ForkChild([&] { return PhaseGeneratorProcess(sh); });
    // The phases take five to six minutes on a quiet machine. Past the bound the server is
    // stopped under whatever round is running, which then ends short: that is said.
    const bool whole = WaitUntil([&] { return sh->finished.load() != 0 || sh->serverFailed.load(); },
                                 kPhasesBoundMs);
    sh->finished = 1;
    WaitChild(gen, 20000);
    WaitChild(server, 20000);
    if (sh->serverFailed.load()) {
        std::printf("  the library did not start\n");
        return false;
    }
    tessaly::bench::PhaseFigures figures[3];
    for (int i = 0; i < 3; ++i)
        figures[i] = tessaly::bench::Median({sh->runs[i], sh->runs[i] + kPhaseRounds});
    tessaly::bench::PrintPhases(figures[0], figures[1], figures[2], kChurnPerSecond,
                                kFlooders, quaylink::kSendBacklogBytes);
    std::vector<tessaly::bench::FloodPhaseRuns> floods;
    for (int k = 0; k < 4; ++k)
        floods.push_back({kFloodKinds[k], {sh->floodRuns[k], sh->floodRuns[k] + tessaly::bench::kFirmwareRounds}});
    tessaly::bench::PrintFirmwarePhases(floods);
    if (!whole)
        std::printf("  the phases were stopped after %d s, before they had all run\n", kPhasesBoundMs / 1000);
    return whole && figures[0].ran && figures[1].ran && figures[2].ran;
}

} // namespace

int main(int argc, char** argv)
{
    const long limit = RaiseDescriptorLimit();
    Options standard;
    bool runStandard = true, runMax = true, runPhases = true;
    bool devicesGiven = false, reportsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--standard") {
            runMax = runPhases = false;
        } else if (a == "--max") {
            runStandard = runPhases = false;
        } else if (a == "--phases") {
            runStandard = runMax = false;
        } else if (v && a == "--devices") {
            standard.devices = std::atoi(v), ++i, devicesGiven = true;
        } else if (v && a == "--reports") {
            standard.reports = std::atoi(v), ++i, reportsGiven = true;
        } else if (v && a == "--sources") {
            standard.sources = std::atoi(v), ++i;
        } else if (v && a == "--repeat") {
            standard.repeat = std::atoi(v), ++i;
        } else if (v && a == "--connect") {
            standard.connectWindow = std::atoi(v), ++i;
        } else if (v && a == "--threads") {
            standard.threads = std::atoi(v), ++i;
        } else if (v && a == "--window") {
            standard.window = std::strtoull(v, nullptr, 10), ++i;
        } else {
            std::fprintf(stderr,
                         "usage: bench-quaylink [--standard|--max|--phases] [--devices N] [--reports K] [--sources S] "
                         "[--threads T] [--connect C] [--window W] [--repeat R]\n");
            return 2;
        }
    }
    if (standard.devices < 1 || standard.reports < 0 || standard.sources < 1 || standard.window < 1 ||
        standard.threads < 1 || standard.threads > 8 || standard.connectWindow < 1 || standard.repeat < 1) {
        std::fprintf(stderr, "bench-quaylink: bad option value\n");
        return 2;
    }
    auto* sh = new (SharedMemory(sizeof(Shared))) Shared();
    const bool haveLibrary = access(LibraryPath().c_str(), R_OK) == 0;
    std::printf("descriptor limit %ld per process\n", limit);
    std::printf("at once: devices listed while all are connected; RSS/conn: the server's resident growth\n"
                "from its start to all devices registered, per device; peak RSS: its high-water mark;\n"
                "frames/s and records/s: from the first report sent to the last byte pulled\n");
    bool ok = true;
    if (runStandard)
        ok &= Scenario("standard", standard, sh, haveLibrary, false);
    if (runMax) {
        Options capacity = standard;
        // Every descriptor a connection, but for a margin the servers need for themselves.
        capacity.devices = devicesGiven && !runStandard ? standard.devices : int(limit - 100);
        capacity.reports = reportsGiven && !runStandard ? standard.reports : 3;
        ok &= Scenario("capacity", capacity, sh, haveLibrary, true);
    }
    if (runPhases)
        ok &= PhasesScenario(haveLibrary);
    return ok ? 0 : 1;
}
