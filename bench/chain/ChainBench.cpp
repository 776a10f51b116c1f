// bench-chain: the whole chain from a device's data report to the centre's answer.
//
//   bench-chain [--devices N] [--rate R] [--seconds S] [--reports K] [--firmware] [--departures] [--udp]
//
// N simulated devices (default 10000) connect over loopback to Quaylink in this process.
//  - Baseline: the link service alone. Every device sends K reports back to back (held
//    within a window so the library's queue never overflows); one thread drains the
//    library with QdGetNextData. Figure: the link service's records/s.
//  - Chain, at a rate: the engine (service start, receive thread, answers, decoding,
//    the 5-second device refresh) runs over the library; every device sends R reports a
//    second for S seconds, spread evenly. Figures: answers/s and the time from a report's
//    send to its answer's arrival (p50, p99).
//  - Chain, capacity: as the baseline, but the engine consumes; figure: answered records/s.
//  - The others beside churning and flooding devices (see below).
//  - Floods: sentinel devices report every 100 ms while one device floods the firmware
//    server with block acks or with upgrade requests at a rate, or with block acks at
//    full speed, or one device or ten write data reports at full speed, beside a clean
//    run of the same sentinels (FirmwareFloods.h). --firmware runs these phases alone.
//  - Departures: rounds of N new IDs register with tessaly-harness, leave all a device
//    can leave behind (reply text, I/O state, upgrade session, partial frame) and go;
//    figure: the harness's resident memory once their off-line time has passed, beside
//    the round's start (Departures.h). --departures runs this phase alone.
// --udp runs the chain over the UDP data service instead, on its own (UdpChain.h).
// Every figure is printed beside the link service's own from the same run (the last
// beside the harness's own). The run is bounded (each wait has a deadline) and sends to
// 127.0.0.1 only.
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
#include <filesystem>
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
#include "bench/Departures.h"
#include "bench/chain/ChainService.h"
#include "bench/chain/FirmwareFloods.h"
#include "bench/chain/UdpChain.h"
#include "bench/LoadGen.h"
#include "bench/LoadGenDisturb.h"
#include "bench/LoadGenFleet.h"
#include "linkservice/IOCPServer.h"
#include "tests/fixtures/LoopbackPort.h"
#include "tests/sim/DeviceFrames.h"

namespace sim = tessaly::sim;

namespace {

using tessaly::bench::FirmwareFloodKind;
using tessaly::bench::FirmwarePhaseRun;
using tessaly::bench::Fleet;
using tessaly::bench::MonotonicNs;
using tessaly::bench::Percentile;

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
enum Command : int {
    kIdle,
    kRegister,
    kCapacity,
    kCapacityByDrain,
    kRate,
    kClose,
    kChurnOn,
    kFloodOn,
    kQuiet,
    kSentinels,
    kFirmwareFloodOn,
    kSentinelsDuring,
    kSentinelsAfter,
    kExit
};

struct Shared {
    tessaly::bench::ChildCommands commands;
    std::atomic<uint64_t> drained;  // report frames the parent's drain took (baseline)
    uint16_t port;
    char source[16];
    int flooders;              // devices of the flood phase
    int churnPerSecond;        // cycles a second of the churn phase
    // Results of the last command.
    int registered;
    int failed;
    double registerSeconds;
    uint64_t disturbances;     // churn cycles answered, or flood reports written
    uint64_t disturbanceFailures;
    int flooding;
    uint64_t sent;
    uint64_t answers;
    double seconds;
    double p50;
    double p99;
    // The firmware phases.
    int firmwareFlood;         // a FirmwareFloodKind
    tessaly::bench::SentinelFigures during, after;
    uint64_t floodFrames;
};

struct Options {
    int devices = 10000;
    double rate = 1.0;
    int seconds = 8;
    int reports = 10;
    bool firmwareOnly = false;
    bool departuresOnly = false;
    bool udp = false;
};

constexpr uint64_t kWindow = 20000;  // well below the library's queue limit of 65000 records
constexpr int kTimeoutMs = 20000;
// Reports a second of each flooding device: two hundred times an ordinary one's.
constexpr int kFloodRate = 200;
constexpr uint32_t kFloodFirstNumber = 70000000;  // the flooding devices' numbers start here
// The firmware phases' sentinels (two fleets) and flooding device.
constexpr uint32_t kSentinelsDuringNumber = 71000000;
constexpr uint32_t kSentinelsAfterNumber = 72000000;
constexpr uint32_t kFirmwareFloodNumber = 73000000;

int DeviceProcess(Shared& sh, const Options& opt)
{
    std::unique_ptr<Fleet> fleet;
    std::unique_ptr<tessaly::bench::Churn> churn;
    std::unique_ptr<tessaly::bench::Flood> flood;
    std::unique_ptr<Fleet> sentinelsDuring, sentinelsAfter;
    std::unique_ptr<tessaly::bench::FirmwareFlood> firmwareFlood;
    const int64_t idleLimit = MonotonicNs() + 900LL * 1000000000;  // the whole run is bounded
    return sh.commands.Serve(kExit, [&](int command) {
        switch (command) {
        case kRegister:
            fleet = std::make_unique<Fleet>(sh.port, 10000000, opt.devices, sh.source);
            fleet->Register(kTimeoutMs);
            sh.registered = fleet->Registered();
            sh.failed = fleet->Failed();
            sh.registerSeconds = fleet->RegisterSeconds();
            break;
        case kChurnOn:
            churn = std::make_unique<tessaly::bench::Churn>(sh.port, 60000000, 200, "127.0.0.4", sh.churnPerSecond);
            churn->Start();
            break;
        case kFloodOn:
            flood = std::make_unique<tessaly::bench::Flood>(sh.port, kFloodFirstNumber, sh.flooders, "127.0.0.5",
                                                            kFloodRate);
            sh.flooding = flood->Start();
            break;
        case kQuiet:
            sh.disturbances = churn ? churn->Cycles() : flood ? flood->ReportsSent() : 0;
            sh.disturbanceFailures = churn ? churn->Failures() : 0;
            sh.floodFrames = firmwareFlood ? firmwareFlood->FramesSent() : 0;
            churn.reset();
            flood.reset();
            firmwareFlood.reset();
            break;
        case kSentinels:
            sentinelsDuring = std::make_unique<Fleet>(sh.port, kSentinelsDuringNumber, tessaly::bench::kSentinels,
                                                      "127.0.0.9");
            sentinelsAfter = std::make_unique<Fleet>(sh.port, kSentinelsAfterNumber, tessaly::bench::kSentinels,
                                                     "127.0.0.10");
            sentinelsDuring->Register(kTimeoutMs);
            sentinelsAfter->Register(kTimeoutMs);
            sh.registered = sentinelsDuring->Registered() + sentinelsAfter->Registered();
            sh.failed = sentinelsDuring->Failed() + sentinelsAfter->Failed();
            break;
        case kFirmwareFloodOn:
            firmwareFlood = std::make_unique<tessaly::bench::FirmwareFlood>(
                sh.port,
                tessaly::bench::PlainDeviceKeys(
                    kFirmwareFloodNumber,
                    tessaly::bench::FloodConnections(static_cast<FirmwareFloodKind>(sh.firmwareFlood))),
                static_cast<FirmwareFloodKind>(sh.firmwareFlood));
            sh.flooding = firmwareFlood->Start() ? 1 : 0;
            break;
        case kSentinelsDuring:
            sh.during = tessaly::bench::RunSentinels(*sentinelsDuring);
            break;
        case kSentinelsAfter:
            sh.after = tessaly::bench::RunSentinels(*sentinelsAfter);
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
            sentinelsDuring.reset();
            sentinelsAfter.reset();
            break;
        default:
            break;
        }
    }, [&] { return MonotonicNs() < idleLimit; });
}

// Runs one command in the device process; false when it did not finish in time.
bool Run(Shared& sh, Command c, int timeoutMs = 3 * kTimeoutMs)
{
    sh.commands.Post(c);
    return sh.commands.Wait(timeoutMs);
}

bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--firmware") {
            o.firmwareOnly = true;
            continue;
        }
        if (a == "--departures") {
            o.departuresOnly = true;
            continue;
        }
        if (a == "--udp") {
            o.udp = true;
            continue;
        }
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

// The departures phase, printed on its own; 1 when it could not run.
int RunDepartures(int devices)
{
#ifdef TESSALY_HARNESS
    const tessaly::bench::DepartureFigures f = tessaly::bench::RunDeparturePhase(TESSALY_HARNESS, devices);
    tessaly::bench::PrintDepartures(f);
    return f.ran ? 0 : 1;
#else
    (void)devices;
    std::printf("  departures: not run (tessaly-harness was not built)\n");
    return 0;
#endif
}

int Fail(const char* what, const Shared& sh, const Options& opt)
{
    std::fprintf(stderr, "bench-chain: %s (%d of %d devices registered, %d failed)\n", what, sh.registered,
                 opt.devices, sh.failed);
    return 1;
}

// One run of a firmware phase, on a service started for it and stopped after it: the
// stop ends the receive thread within the record it is working on, so work that a flood
// left queued ends with the run.
FirmwarePhaseRun FirmwarePhase(protocol::ServiceControl& service, Shared& sh, FirmwareFloodKind kind)
{
    FirmwarePhaseRun r;
    protocol::ListenPort.store(FreePort());
    if (!service.OnStartService())
        return r;
    sh.port = static_cast<uint16_t>(protocol::ListenPort.load());
    sh.firmwareFlood = static_cast<int>(kind);
    r.ran = Run(sh, kSentinels) && sh.registered == 2 * tessaly::bench::kSentinels &&
            (kind == FirmwareFloodKind::kNone || (Run(sh, kFirmwareFloodOn) && sh.flooding == 1)) &&
            Run(sh, kSentinelsDuring) && Run(sh, kSentinelsAfter);
    Run(sh, kQuiet);
    r.during = sh.during;
    r.after = sh.after;
    r.floodFrames = sh.floodFrames;
    Run(sh, kClose);
    service.OnStopService();
    return r;
}

// The firmware phases, alternating, in a working directory of their own that holds the
// two firmware files; printed beside the clean one.
bool RunFirmwarePhases(protocol::ServiceControl& service, Shared& sh)
{
    char dirTemplate[] = "/tmp/bench-chain-firmware-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        std::fprintf(stderr, "bench-chain: no directory for the firmware files\n");
        return false;
    }
    const std::filesystem::path dir = dirTemplate;
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    bool ok = tessaly::bench::WriteFirmwareImage(tessaly::bench::kAckImage, tessaly::bench::kAckImageBytes) &&
              tessaly::bench::WriteFirmwareImage(tessaly::bench::kRequestImage, tessaly::bench::kRequestImageBytes);
    std::vector<tessaly::bench::FloodPhaseRuns> phases;
    for (FirmwareFloodKind kind : {FirmwareFloodKind::kNone, FirmwareFloodKind::kAcks, FirmwareFloodKind::kRequests,
                                   FirmwareFloodKind::kFullAcks, FirmwareFloodKind::kFullReports,
                                   FirmwareFloodKind::kFullReportsTen})
        phases.push_back({kind, {}});
    for (int round = 0; ok && round < tessaly::bench::kFirmwareRounds; ++round)
        for (auto& p : phases)
            p.runs.push_back(FirmwarePhase(service, sh, p.kind));
    std::filesystem::current_path(old);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!ok) {
        std::fprintf(stderr, "bench-chain: the firmware files could not be written\n");
        return false;
    }
    tessaly::bench::PrintFirmwarePhases(phases);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options opt;
    if (!ParseOptions(argc, argv, opt)) {
        std::fprintf(stderr, "usage: bench-chain [--devices N<=20000] [--rate R] [--seconds S<=30] [--reports K] "
                             "[--firmware] [--departures] [--udp]\n");
        return 2;
    }
    if (opt.departuresOnly)
        return RunDepartures(opt.devices);
    if (opt.udp) {
        RaiseFileLimit(opt.devices + 512L);
        return tessaly::bench::RunUdpChain(opt.devices, opt.reports);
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

    if (opt.firmwareOnly) {
        protocol::NullDisplay display;
        protocol::TcpModeFlag.store(1);
        protocol::OfflineSeconds.store(3600);
        protocol::ServiceControl service(display, {[](int, int) {}, [](int) {}});
        std::printf("bench-chain: firmware floods over loopback TCP (devices in a child process), Quaylink in process\n");
        return RunFirmwarePhases(service, *sh) ? 0 : 1;
    }

    // The baseline: the link service alone.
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

    // The chain over the engine, at a rate and at capacity.
    tessaly::bench::ChainService service(1, FreePort());
    if (!service.Start()) {
        std::fprintf(stderr, "bench-chain: the service did not start\n");
        return 1;
    }

    int rc = 0;
    double rateAnswers = 0, p50 = 0, p99 = 0, chainRate = 0;
    uint64_t rateSent = 0, rateAnswered = 0, capSent = 0, capAnswered = 0;
    sh->port = service.Port();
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

    // The others beside devices that churn or flood: the same registration and rate
    // run, clean, with a churn of connect-register-leave, and with 1 % of the devices
    // (at least 10) flooding reports and reading nothing.
    sh->flooders = std::max(10, opt.devices / 100);
    sh->churnPerSecond = 1000;
    auto phase = [&](Command disturbance, const char* source, int bursts) {
        tessaly::bench::PhaseFigures r;
        std::snprintf(sh->source, sizeof sh->source, "%s", source);
        // The closes of the last phase's devices are through first.
        tessaly::bench::WaitUntil([] { return QdGetModemCount() == 0; }, 10000);
        const long rss0 = tessaly::bench::StatusKb("VmRSS");
        long rssConnected = rss0;
        if (disturbance != kIdle && !Run(*sh, disturbance))
            return r;
        if (disturbance == kFloodOn) {
            // Every flooder's backlog is filled first, so that the phase runs beside devices
            // whose every answer is refused.
            tessaly::bench::WaitUntil([&] { return QdGetModemCount() >= sh->flooding; }, 10000);
            rssConnected = tessaly::bench::StatusKb("VmRSS");
            const int64_t t0 = MonotonicNs();
            r.filled = sh->flooding > 0;
            for (uint32_t key : tessaly::bench::PlainDeviceKeys(kFloodFirstNumber, sh->flooders)) {
                const size_t held = tessaly::bench::FillBacklog(QdSendData, key);
                r.filled &= held > 0;
                r.heldBytes += held;
            }
            r.fillSeconds = double(MonotonicNs() - t0) / 1e9;
        }
        double registered = 0, seconds = 0;
        if (Run(*sh, kRegister) && sh->registered == opt.devices && Run(*sh, kRate)) {
            r.ran = true;
            registered = sh->registered;
            seconds = sh->registerSeconds;
            r.sent = sh->sent;
            r.answered = sh->answers;
            r.answersPerSec = sh->seconds > 0 ? static_cast<double>(sh->answers) / sh->seconds : 0;
            r.p99 = sh->p99;
        }
        r.rssGrowthKb = tessaly::bench::StatusKb("VmRSS") - rss0;
        r.backlogGrowthKb = tessaly::bench::StatusKb("VmRSS") - rssConnected;
        r.flooding = disturbance == kFloodOn ? sh->flooding : 0;
        // More registrations of the same devices beside the same disturbance (see
        // kRegistrationBursts).
        for (int burst = 1; r.ran && burst < bursts; ++burst) {
            Run(*sh, kClose);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the closes settle
            if (Run(*sh, kRegister)) {
                registered += sh->registered;
                seconds += sh->registerSeconds;
            }
        }
        if (r.ran)
            r.regsPerSec = seconds > 0 ? registered / seconds : 0;
        Run(*sh, kQuiet);
        r.disturbances = disturbance == kIdle ? 0 : sh->disturbances;
        r.failures = disturbance == kIdle ? 0 : sh->disturbanceFailures;
        Run(*sh, kClose);
        return r;
    };
    tessaly::bench::PhaseFigures clean, churned, flooded;
    if (rc == 0) {
        // A first round unmeasured: the tables and pools and the allocator's free room are
        // then as large as the phases need. The first of each phase grows the centre by up
        // to a few tens of megabytes, the clean one too, which would otherwise be taken for
        // what the flooders hold.
        std::vector<tessaly::bench::PhaseFigures> runs[3];
        for (int round = -1; round < tessaly::bench::kPhaseRounds; ++round) {
            // A braced list runs the three in order.
            const int bursts = round < 0 ? 1 : tessaly::bench::kRegistrationBursts;
            const tessaly::bench::PhaseFigures r[3] = {phase(kIdle, "127.0.0.6", bursts),
                                                       phase(kChurnOn, "127.0.0.7", bursts),
                                                       phase(kFloodOn, "127.0.0.8", bursts)};
            for (int i = 0; round >= 0 && i < 3; ++i)
                runs[i].push_back(r[i]);
        }
        clean = tessaly::bench::Median(runs[0]);
        churned = tessaly::bench::Median(runs[1]);
        flooded = tessaly::bench::Median(runs[2]);
    }
    // The refresh and the stop both act for the main window: never at the same time.
    service.Stop();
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
                service.Refreshes());
    std::printf("  targets: p99 < 20 ms %s; chain records/s >= 1/2 of the link service's %s\n",
                p99 < 20.0 ? "met" : "MISSED", chainRate * 2 >= baseRate ? "met" : "MISSED");
    tessaly::bench::PrintPhases(clean, churned, flooded, sh->churnPerSecond, sh->flooders, quaylink::kSendBacklogBytes);
    // The firmware floods, each run on a service of its own; then the departures.
    const bool firmware = RunFirmwarePhases(service.Control(), *sh);
    const int departures = RunDepartures(opt.devices);
    return firmware && departures == 0 ? 0 : 1;
}
