// bench-ui: the program's window under load, as an operator runs it.
//
//   bench-ui                    shorter run (the same phases, shorter)
//   TESSALY_BENCH_UI_FULL=1     the full run: phase 1 for 5 minutes, phase 2 for 2 minutes
//
// A copy of Tessaly with a "DataCenter.ini" of its own (a free port) runs on a display of
// its own (xvfb-run); its "Start Service" button is clicked with the X server's input
// simulation. The devices are simulated by a load generator in another process, spread
// over several 127.x.y.z source addresses. Each phase is run twice, against the program
// and against tessaly-harness (the same engine without windows) on the same load:
//   phase 1: 19,900 devices on-line, each reporting once a minute;
//   phase 2: 10,000 devices, each reporting once a second.
// Figures, each beside the harness's: answered reports/s (and the ratio program/harness),
// the UI thread's CPU share (the main thread of the process), RSS at the start and end
// of the phase (and after its first minute), and the time until the UI thread is idle
// after the load stops. For phase 1 also: refresh periods (5 s) in which the UI thread
// had an idle 100-ms slot, that is, had applied everything handed to it before the next
// refresh came.
// The machine is shared: other work on it shows in the figures.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchProcess.h"
#include "bench/LoadGen.h"
#include "tests/fixtures/LoopbackPort.h"
#include "tests/fixtures/SettingsFile.h"
#include "tests/fixtures/Shell.h"

namespace fs = std::filesystem;
using tessaly::bench::MonotonicNs;

namespace {

// ---- the load generator's process -------------------------------------------------------

enum Command : int { kIdle, kRegister, kLoad, kClose, kExit };

struct Shared {
    tessaly::bench::ChildCommands commands;
    // Arguments
    uint16_t port;
    int devices;
    int firstSource;
    int periodMs;
    double seconds;
    // Results of the last command
    int registered;
    int failed;
    double registerSeconds;
    uint64_t sent;
    uint64_t answers;      // frames received during the load and 2 s after it
    double loadSeconds;
    std::atomic<int64_t> loadEndNs;   // MonotonicNs when the last report was sent
};

int LoadProcess(Shared& sh)
{
    std::unique_ptr<tessaly::bench::LoadGen> gen;
    // Ends with the benchmark when that goes away.
    return sh.commands.Serve(kExit, [&](int command) {
        switch (command) {
        case kRegister: {
            tessaly::bench::LoadGenConfig config;
            config.port = sh.port;
            config.devices = sh.devices;
            config.sourceAddresses = 8;
            config.firstSourceAddress = sh.firstSource;
            config.registerTimeoutMs = 60000;
            gen = std::make_unique<tessaly::bench::LoadGen>(config);
            gen->Register();
            sh.registered = gen->Stats().registered;
            sh.failed = gen->Stats().failed;
            sh.registerSeconds = gen->Stats().registerSeconds;
            break;
        }
        case kLoad: {
            const uint64_t sent = gen->Stats().framesSent, received = gen->Stats().framesReceived;
            gen->SendPaced(sh.periodMs, sh.seconds);
            sh.loadEndNs = MonotonicNs();
            sh.loadSeconds = gen->Stats().sendSeconds;
            gen->Pump(2000);
            sh.sent = gen->Stats().framesSent - sent;
            sh.answers = gen->Stats().framesReceived - received;
            break;
        }
        case kClose:
            gen.reset();
            break;
        default:
            break;
        }
    }, [] { return getppid() != 1; });
}

// Starts a command in the load process (Wait() for it).
void Start(Shared& sh, Command c) { sh.commands.Post(c); }

bool Wait(Shared& sh, int timeoutMs, const std::function<void()>& meanwhile = {})
{
    return sh.commands.Wait(timeoutMs, meanwhile);
}

// ---- the process under load -------------------------------------------------------------

// CPU time of one thread, in ns (scheduler statistics; 0 when the thread is gone).
int64_t ThreadCpuNs(pid_t pid, pid_t tid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
    long long ns = 0;
    in >> ns;
    return ns;
}

long RssKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Output of a shell command without its last line break.
std::string Shell(const std::string& command)
{
    std::string out = tessaly::fixtures::ShellOutput(command);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

bool Listening(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const linger lg{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(fd);
    return ok;
}

// The process under load: the program on its own display, or the harness.
class Target {
public:
    virtual ~Target() { Stop(); }
    virtual bool Start(uint16_t port) = 0;
    virtual const char* Name() const = 0;
    pid_t Pid() const { return pid_; }
    void Stop()
    {
        if (group_ <= 0)
            return;
        kill(-group_, SIGTERM);
        for (int i = 0; i < 50 && waitpid(group_, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(-group_, SIGKILL);
        waitpid(group_, nullptr, 0);
        group_ = -1;
        pid_ = -1;
    }

protected:
    pid_t group_ = -1;   // the process group we started
    pid_t pid_ = -1;     // the process whose main thread is measured
};

class Harness : public Target {
public:
    const char* Name() const override { return "harness"; }
    bool Start(uint16_t port) override
    {
        if (stdin_ >= 0)
            close(stdin_);
        stdin_ = -1;
        int in[2];
        if (pipe(in) != 0)
            return false;
        const pid_t child = fork();
        if (child == 0) {
            setpgid(0, 0);
            dup2(in[0], 0);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            close(in[1]);
            const std::string p = std::to_string(port);
            execl(TESSALY_HARNESS, "tessaly-harness", p.c_str(), "--offline", "120", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        stdin_ = in[1];
        group_ = pid_ = child;
        for (int i = 0; i < 100; ++i) {
            if (Listening(port))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    ~Harness() override
    {
        if (stdin_ >= 0)
            close(stdin_);
    }

private:
    int stdin_ = -1;
};

class Program : public Target {
public:
    const char* Name() const override { return "program"; }
    bool Start(uint16_t port) override
    {
        if (!dir_.empty())
            fs::remove_all(dir_);
        char pattern[] = "/tmp/tessaly-bench-ui-XXXXXX";
        if (!mkdtemp(pattern))
            return false;
        dir_ = pattern;
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "lib");
        fs::copy_file(TESSALY_PROGRAM, dir_ / "bin" / "Tessaly");
        fs::copy_file(TESSALY_QUAYLINK, dir_ / "lib" / fs::path(TESSALY_QUAYLINK).filename());
        fs::copy_file(TESSALY_ONDROVA, dir_ / "bin" / fs::path(TESSALY_ONDROVA).filename());
        fs::create_directory_symlink(TESSALY_RESOURCE_DIR, dir_ / "bin" / "resources");
        tessaly::fixtures::WriteSettingsFile((dir_ / "bin").string(), {.port = port});

        const std::string info = (dir_ / "started").string();
        const pid_t child = fork();
        if (child == 0) {
            setpgid(0, 0);
            setenv("LC_ALL", "en_US.UTF-8", 1);
            unsetenv("TESSALY_RESOURCES");
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            const std::string program = (dir_ / "bin" / "Tessaly").string();
            const std::string script = "echo \"$$ DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY\" > '" + info + "'; exec '" +
                                       program + "'";
            if (chdir("/") != 0)
                _exit(126);
            execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp", "sh", "-c",
                   script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        group_ = child;

        // The program's process and display, then its window by its title.
        std::string x11, window;
        for (int i = 0; i < 300 && window.empty(); ++i) {
            if (x11.empty()) {
                std::ifstream f(info);
                long pid = 0;
                if (f >> pid) {
                    pid_ = static_cast<pid_t>(pid);
                    std::getline(f, x11);
                }
            }
            if (!x11.empty())
                window = Shell(x11 + " xdotool search --onlyvisible --name 'Norvane Tessaly V1.3.0' 2>/dev/null | head -1");
            if (window.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (window.empty()) {
            std::fprintf(stderr, "bench-ui: the program's window did not appear\n");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // "Start Service" is the toolbar's first button, right below the menu bar.
        const std::string geometry = Shell(x11 + " xdotool getwindowgeometry --shell " + window);
        const auto value = [&](const char* key) {
            const auto at = geometry.find(std::string(key) + "=");
            return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + std::strlen(key) + 1);
        };
        for (int attempt = 0; attempt < 5; ++attempt) {
            Shell(x11 + " xdotool mousemove " + std::to_string(value("X") + 30) + " " + std::to_string(value("Y") + 60) +
                  " click 1");
            for (int i = 0; i < 20; ++i) {
                if (Listening(port))
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        std::fprintf(stderr, "bench-ui: no service on the program's port after clicking Start Service\n");
        return false;
    }
    ~Program() override
    {
        Stop();
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

private:
    fs::path dir_;
};

// ---- one phase ----------------------------------------------------------------------------

struct Phase {
    const char* name;
    int devices;
    int periodMs;
    double seconds;
};

struct Figures {
    bool ok = false;
    int registered = 0;
    double answersPerSecond = 0;
    uint64_t sent = 0, answers = 0;
    double uiShare = 0;         // UI thread's CPU / wall time during the load
    long rssStartKb = 0, rssMinuteKb = 0, rssEndKb = 0;
    double idleSeconds = -1;    // from the load's end to an idle UI thread
    int periods = 0, periodsWithIdle = 0;
};

constexpr int64_t kSlotNs = 100 * 1000000LL;   // CPU samples every 100 ms
constexpr double kIdleShare = 0.10;            // a slot below 10 % of a core is idle

Figures RunPhase(Shared& sh, Target& target, const Phase& phase, int firstSource)
{
    Figures f;
    // A second try on another port when the first start fails (the machine is shared).
    uint16_t port = 0;
    for (int attempt = 0; attempt < 2 && port == 0; ++attempt) {
        port = static_cast<uint16_t>(tessaly::fixtures::FreeLoopbackPort(SOCK_STREAM));
        if (port != 0 && !target.Start(port)) {
            target.Stop();
            port = 0;
        }
    }
    if (port == 0) {
        std::fprintf(stderr, "bench-ui: %s did not start\n", target.Name());
        return f;
    }
    const pid_t pid = target.Pid();
    sh.port = port;
    sh.devices = phase.devices;
    sh.firstSource = firstSource;
    Start(sh, kRegister);
    if (!Wait(sh, 90000)) {
        std::fprintf(stderr, "bench-ui: registration with the %s did not finish\n", target.Name());
        return f;
    }
    f.registered = sh.registered;
    // Two refreshes bring every device into the device list.
    std::this_thread::sleep_for(std::chrono::milliseconds(11000));
    f.rssStartKb = RssKb(pid);

    sh.periodMs = phase.periodMs;
    sh.seconds = phase.seconds;
    std::vector<int64_t> slots;   // UI CPU per 100-ms slot during the load
    int64_t lastCpu = ThreadCpuNs(pid, pid);
    const int64_t t0 = MonotonicNs();
    int64_t nextSlot = t0 + kSlotNs;
    bool minuteTaken = false;
    sh.loadEndNs = 0;
    Start(sh, kLoad);
    const auto sample = [&] {
        const int64_t now = MonotonicNs();
        if (now >= nextSlot) {
            const int64_t cpu = ThreadCpuNs(pid, pid);
            if (sh.loadEndNs == 0 || now <= sh.loadEndNs)
                slots.push_back(cpu - lastCpu);
            lastCpu = cpu;
            nextSlot += kSlotNs;
            if (!minuteTaken && now - t0 >= 60 * 1000000000LL) {
                f.rssMinuteKb = RssKb(pid);
                minuteTaken = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    int64_t windowStart = 0, windowCpu = 0;
    // The load; then, while the load process collects the last answers (2 s), the time to idle.
    if (!Wait(sh, int(phase.seconds * 1000) + 30000, [&] {
            sample();
            if (sh.loadEndNs != 0 && f.idleSeconds < 0) {
                // Idle: a 250-ms window after the load's end with the UI thread under 10 %.
                const int64_t now = MonotonicNs();
                if (windowStart < sh.loadEndNs) {
                    windowStart = now;
                    windowCpu = ThreadCpuNs(pid, pid);
                } else if (now - windowStart >= 250000000) {
                    const int64_t cpu = ThreadCpuNs(pid, pid);
                    if (double(cpu - windowCpu) < kIdleShare * double(now - windowStart))
                        f.idleSeconds = double(windowStart - sh.loadEndNs) / 1e9;
                    windowStart = now;
                    windowCpu = cpu;
                }
            }
        })) {
        std::fprintf(stderr, "bench-ui: the load on the %s did not finish\n", target.Name());
        return f;
    }
    // Still busy when the answers are in: keep looking for up to 20 s.
    for (windowStart = MonotonicNs(), windowCpu = ThreadCpuNs(pid, pid); f.idleSeconds < 0;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const int64_t now = MonotonicNs(), cpu = ThreadCpuNs(pid, pid);
        if (double(cpu - windowCpu) < kIdleShare * double(now - windowStart))
            f.idleSeconds = double(windowStart - sh.loadEndNs) / 1e9;
        else if (now - sh.loadEndNs > 20 * 1000000000LL)
            break;
        windowStart = now;
        windowCpu = cpu;
    }
    f.rssEndKb = RssKb(pid);
    f.sent = sh.sent;
    f.answers = sh.answers;
    f.answersPerSecond = sh.loadSeconds > 0 ? double(sh.answers) / sh.loadSeconds : 0;
    int64_t busy = 0;
    for (int64_t s : slots)
        busy += s;
    f.uiShare = slots.empty() ? 0 : double(busy) / (double(slots.size()) * double(kSlotNs));
    // Refresh periods of 50 slots, each with an idle slot?
    for (size_t p = 0; p + 50 <= slots.size(); p += 50) {
        ++f.periods;
        for (size_t s = p; s < p + 50; ++s)
            if (double(slots[s]) < kIdleShare * double(kSlotNs)) {
                ++f.periodsWithIdle;
                break;
            }
    }
    Start(sh, kClose);
    Wait(sh, 30000);
    target.Stop();
    f.ok = true;
    return f;
}

void Print(const Phase& phase, const Figures& program, const Figures& harness)
{
    std::printf("  %s: %d devices, one report every %d ms each, %.0f s\n", phase.name, phase.devices, phase.periodMs,
                phase.seconds);
    std::printf("    registered                 program %6d        harness %6d\n", program.registered,
                harness.registered);
    std::printf("    answered reports/s         program %9.1f     harness %9.1f   ratio %.3f  (%llu/%llu and %llu/%llu)\n",
                program.answersPerSecond, harness.answersPerSecond,
                harness.answersPerSecond > 0 ? program.answersPerSecond / harness.answersPerSecond : 0.0,
                static_cast<unsigned long long>(program.answers), static_cast<unsigned long long>(program.sent),
                static_cast<unsigned long long>(harness.answers), static_cast<unsigned long long>(harness.sent));
    std::printf("    UI thread CPU              program %7.1f %%     harness %7.1f %%\n", 100 * program.uiShare,
                100 * harness.uiShare);
    std::printf("    RSS start -> end (MB)      program %6.1f -> %6.1f   harness %6.1f -> %6.1f\n",
                program.rssStartKb / 1024.0, program.rssEndKb / 1024.0, harness.rssStartKb / 1024.0,
                harness.rssEndKb / 1024.0);
    if (program.rssMinuteKb > 0)
        std::printf("    RSS after 1 min -> end     program %6.1f -> %6.1f (%+.1f MB)   harness %6.1f -> %6.1f\n",
                    program.rssMinuteKb / 1024.0, program.rssEndKb / 1024.0,
                    (program.rssEndKb - program.rssMinuteKb) / 1024.0, harness.rssMinuteKb / 1024.0,
                    harness.rssEndKb / 1024.0);
    std::printf("    UI idle after the load     program %6.2f s      harness %6.2f s   (-1: not within 20 s)\n",
                program.idleSeconds, harness.idleSeconds);
    std::printf("    refresh periods with an idle UI slot: program %d of %d\n", program.periodsWithIdle,
                program.periods);
}

} // namespace

int main()
{
    const bool full = std::getenv("TESSALY_BENCH_UI_FULL") && std::string(std::getenv("TESSALY_BENCH_UI_FULL")) == "1";
    if (Shell("command -v xvfb-run").empty() || Shell("command -v xdotool").empty()) {
        std::printf("bench-ui: skipped (xvfb-run and xdotool are needed)\n");
        return 0;
    }
    const long limit = tessaly::bench::RaiseDescriptorLimit();
    Phase phases[] = {
        {"phase 1", 19900, 60000, full ? 300.0 : 90.0},
        {"phase 2", 10000, 1000, full ? 120.0 : 30.0},
    };
    if (limit < 19900 + 64) {
        phases[0].devices = std::max(1000, static_cast<int>(limit) - 100);
        std::printf("bench-ui: descriptor limit %ld: phase 1 with %d devices\n", limit, phases[0].devices);
    }
    signal(SIGPIPE, SIG_IGN);

    // The load process is forked before this process starts any thread.
    auto* sh = new (tessaly::bench::SharedMemory(sizeof(Shared))) Shared();
    const pid_t child = tessaly::bench::ForkChild([&] { return LoadProcess(*sh); });
    if (child < 0)
        return 1;

    std::printf("bench-ui: the program under xvfb-run (service started by its toolbar) and tessaly-harness, the\n"
                "same load from another process over 8 source addresses; %s run%s. Shared machine: other\n"
                "work shows in these figures.\n",
                full ? "full" : "shorter", full ? "" : " (TESSALY_BENCH_UI_FULL=1 for the full one)");
    std::fflush(stdout);
    int rc = 0;
    int source = 0;
    for (const Phase& phase : phases) {
        Figures figures[2];
        for (int t = 0; t < 2; ++t) {
            std::unique_ptr<Target> target;
            if (t == 0)
                target = std::make_unique<Program>();
            else
                target = std::make_unique<Harness>();
            // Fresh source addresses for every run, so no TIME_WAIT of the last one is in the way.
            figures[t] = RunPhase(*sh, *target, phase, source);
            source += 8;
            if (!figures[t].ok)
                rc = 1;
        }
        Print(phase, figures[0], figures[1]);
        const Figures& p = figures[0];
        const Figures& h = figures[1];
        if (phase.periodMs >= 60000) {
            const long growth = p.rssMinuteKb > 0 ? p.rssEndKb - p.rssMinuteKb : 0;
            std::printf("    targets: UI <= 25 %% %s; RSS +<= 5 MB after the first minute %s; every row current "
                        "within one refresh %s\n",
                        p.uiShare <= 0.25 ? "met" : "MISSED",
                        p.rssMinuteKb == 0 ? "not measured (run shorter than a minute)"
                                           : (growth <= 5 * 1024 ? "met" : "MISSED"),
                        p.periods > 0 && p.periodsWithIdle == p.periods ? "met" : "MISSED");
        } else {
            const double ratio = h.answersPerSecond > 0 ? p.answersPerSecond / h.answersPerSecond : 0;
            std::printf("    targets: answered >= 0.95 of the harness %s; UI <= 60 %% %s; idle within 2 s %s\n",
                        ratio >= 0.95 ? "met" : "MISSED", p.uiShare <= 0.60 ? "met" : "MISSED",
                        p.idleSeconds >= 0 && p.idleSeconds <= 2.0 ? "met" : "MISSED");
        }
        std::fflush(stdout);
    }
    Start(*sh, kExit);
    Wait(*sh, 10000);
    tessaly::bench::WaitChild(child, 10000);
    return rc;
}
