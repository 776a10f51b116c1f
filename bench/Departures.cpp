/*
 * Measures whether a server process gives memory back after its devices have left.
 * RunDeparturePhase starts the harness as a child process, sends two rounds of devices through it
 * and reads its resident memory and table counts from outside. DepartingDevices plays the devices
 * on several threads, one connection each. HarnessProcess owns the child, whose standard input
 * serves as the stop signal, and a reader thread that turns its output into a started flag and a
 * last count, both under a mutex. PrintDepartures sets the figures against the targets.
 */
#include "bench/Departures.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "bench/BenchProcess.h"
#include "bench/LoadGen.h"
#include "bench/LoadGenDisturb.h"
#include "tests/fixtures/LoopbackPort.h"
#include "tests/sim/DeviceFrames.h"
#include "tests/sim/FirmwareClient.h"

namespace tessaly::bench {

namespace {

// Data bytes of one AT reply frame: its escaped frame stays within the centre's span limit.
constexpr size_t kReplyFrameData = 1400;

// Reads until a frame that `match` accepts has come; false at the deadline or when the
// centre closes the connection.
bool WaitFrame(int fd, sim::FrameCutter& cutter, const std::function<bool(const sim::Frame&)>& match,
               int64_t deadlineNs)
{
    std::vector<sim::Bytes> frames;
    uint8_t buf[4096];
    for (;;) {
        // An accepted frame ends the wait, and whatever came behind it in the same read is dropped
        // with this list. A caller must therefore wait for the last answer it needs from what it
        // sent.
        for (const sim::Bytes& raw : frames) {
            const auto f = sim::DecodeFrame(raw);
            if (f && match(*f))
                return true;
        }
        frames.clear();
        // Rounded down to whole milliseconds: with 900000 ns left this is 0 and the wait ends.
        const int64_t left = (deadlineNs - MonotonicNs()) / 1000000;
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        // Sleeps a second at most; a timeout or an interrupted poll goes round again and looks at
        // the deadline.
        const int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
        if (r < 0 && errno != EINTR)
            return false;
        if (r <= 0)
            continue;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        cutter.Feed(buf, static_cast<size_t>(n), frames);
    }
}

bool IsAnswer(const sim::Frame& f, uint8_t cls, uint8_t cmd) { return f.cls == cls && f.cmd == cmd; }

sim::Bytes Cat(std::initializer_list<sim::Bytes> parts)
{
    sim::Bytes out;
    for (const sim::Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

// ---- DepartingDevices -----------------------------------------------------------------

DepartingDevices::DepartingDevices(uint16_t port, uint32_t firstNumber, int count, std::string source,
                                   int replyBytes, int threads)
    : port_(port), source_(std::move(source)), keys_(PlainDeviceKeys(firstNumber, count)),
      replyBytes_(replyBytes), threads_(std::max(1, threads))
{
}

// Plays one device's whole life on one connection. Each step runs only while `ok` holds, so the
// first failure skips the rest and still reaches the close. The deadline is shared by the whole
// run, not counted per device.
bool DepartingDevices::RunOne(uint32_t key, int64_t deadlineNs)
{
    const int fd = Connect(port_, source_, 0);
    if (fd < 0)
        return false;
    sim::FrameCutter cutter;
    const sim::Bytes text(kReplyFrameData, 'A');
    const sim::Bytes reply = sim::BuildFrameBytes(key, sim::kClassDevice, sim::kCmdAtCommand, text);
    auto report = [key](uint8_t no) { return sim::BuildFrameBytes(key, sim::kClassDevice, sim::kCmdDataReport, {no, 0, 0}); };

    bool ok = SendAll(fd, sim::BuildRegistration(key, "13800000000")) &&
              WaitFrame(fd, cutter, [](const sim::Frame& f) { return IsAnswer(f, 0xD0, 0x00); }, deadlineNs);
    // An I/O state and an upgrade session (the firmware is missing: refused with status 3).
    ok = ok &&
         SendAll(fd, Cat({sim::BuildFrameBytes(key, sim::kClassDevice, sim::kCmdChannelQuery,
                                                sim::BuildSimpleIoState(1, 5, 10)),
                           sim::BuildUpgradeRequest(key, 0, 1, "departed-firmware")})) &&
         WaitFrame(fd, cutter, [](const sim::Frame& f) { return IsAnswer(f, 0xDD, 0x01); }, deadlineNs);
    // The reply text, two AT answers at a time, each pair behind a report's answer.
    uint8_t no = 0;
    // Rounds up to whole pairs: for 36000 bytes `sent` goes 0, 2800, ... 33600, which is 13 passes
    // and 36400 bytes, with `no` from 0 to 12.
    for (int sent = 0; ok && sent < replyBytes_; sent += 2 * static_cast<int>(kReplyFrameData), ++no) {
        // The answer must carry this pass's number, so a late one to an earlier report cannot end
        // the wait.
        ok = SendAll(fd, Cat({reply, reply, report(no)})) &&
             WaitFrame(fd, cutter,
                       [no](const sim::Frame& f) { return IsAnswer(f, 0xD0, 0x10) && f.data == sim::Bytes{1, no}; },
                       deadlineNs);
    }
    // The start of a frame, and away.
    const sim::Bytes last = report(0);
    ok = ok && SendAll(fd, sim::Bytes(last.begin(), last.begin() + 8));
    close(fd);
    return ok;
}

bool DepartingDevices::Run(int timeoutMs)
{
    const int64_t t0 = MonotonicNs();
    const int64_t deadline = t0 + int64_t(timeoutMs) * 1000000;
    std::vector<std::thread> threads;
    for (int t = 0; t < threads_; ++t) {
        threads.emplace_back([this, t, deadline] {
            // Thread t takes every threads_-th key from t on: of 32 threads, number 3 has 3, 35,
            // 67 and so on. No key is shared, and the counters are atomic.
            for (size_t i = static_cast<size_t>(t); i < keys_.size(); i += static_cast<size_t>(threads_)) {
                // Devices not begun by the deadline count as neither done nor failed; the
                // comparison at the end still makes the result false.
                if (MonotonicNs() > deadline)
                    break;
                if (RunOne(keys_[i], deadline))
                    ++done_;
                else
                    ++failed_;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    seconds_ = double(MonotonicNs() - t0) / 1e9;
    // The counts are not reset, so an object is good for one Run.
    return done_.load() == static_cast<int>(keys_.size());
}

// ---- HarnessProcess -------------------------------------------------------------------

HarnessProcess::HarnessProcess(const std::string& path, const std::vector<std::string>& args)
{
    // Up to five tries, each with a newly chosen port. port_ stays 0 until the harness has said
    // that it started, so after five failures Started is false and nothing runs.
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
        const int port = tessaly::fixtures::FreeLoopbackPort(SOCK_STREAM);
        int in[2];
        int out[2];
        // Close-on-exec matters here: a harness that inherited the write end of its own standard
        // input would never see end of file when ours is closed.
        if (port <= 0 || pipe2(in, O_CLOEXEC) != 0)
            continue;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            continue;
        }
        // Everything the child needs is made before the fork: it only redirects and execs.
        std::vector<std::string> all{path, std::to_string(port)};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // argv points into the strings of `all`, which must not change from here to the exec.
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            // The copies dup2 makes do not carry the close-on-exec flag, so the redirected ends
            // survive the exec.
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            execv(argv[0], argv.data());
            // Reached only when the exec failed. The reader then meets end of file and the wait
            // for the start line runs out.
            _exit(127);
        }
        // The parent gives up the child's ends; if it kept out[1], the reader would never get end
        // of file.
        close(in[0]);
        close(out[1]);
        if (child < 0) {
            close(in[1]);
            close(out[0]);
            continue;
        }
        pid_ = child;
        stdin_ = in[1];
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // An earlier try may have set this after its wait ran out. Its reader has been joined
            // by now, so the reset holds.
            started_ = false;
        }
        // The reader takes over out[0] and closes it itself.
        reader_ = std::thread([this, fd = out[0]] { Read(fd); });
        const bool up = WaitUntil(
            [this] {
                std::lock_guard<std::mutex> lock(mutex_);
                return started_;
            },
            5000);
        if (up) {
            port_ = static_cast<uint16_t>(port);
            break;
        }
        // The port was taken meanwhile (the harness refused it and ended): another one.
        close(stdin_);
        // Keeps the destructor from closing the same number again.
        stdin_ = -1;
        // The child has to be gone before the join: its end closes the pipe's write side, and that
        // ends the reader.
        WaitChild(pid_, 5000);
        pid_ = -1;
        reader_.join();
    }
}

// Keeps the order of a failed try: end of input first, then the child, which has 10 s before it is
// killed, then the reader, whose pipe ends with the child.
HarnessProcess::~HarnessProcess()
{
    if (stdin_ >= 0)
        close(stdin_);  // the harness stops its service and ends
    if (pid_ > 0)
        WaitChild(pid_, 10000);
    if (reader_.joinable())
        reader_.join();
}

// Runs on the reader thread until end of file. It reads the lines it drops as well, since a full
// pipe would block the harness in its writes.
void HarnessProcess::Read(int fd)
{
    // Lives across reads, so a line split between two of them is put together. A last line without
    // a newline is not looked at.
    std::string line;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                line += buf[i];
                continue;
            }
            // rfind from position 0 can match only there, which makes it a test of the prefix.
            if (line.rfind("Entries|", 0) == 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                lastEntries_ = line;
                // Lets WaitEntries tell a newly printed line from an equal older one.
                ++entriesLines_;
            } else if (line == "AddLog|Start Service Success") {
                std::lock_guard<std::mutex> lock(mutex_);
                started_ = true;
            }
            line.clear();
        }
    }
    close(fd);
}

long HarnessProcess::RssKb() const { return pid_ > 0 ? StatusKb("VmRSS", pid_) : 0; }

std::string HarnessProcess::LastEntries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastEntries_;
}

bool HarnessProcess::WaitEntries(const std::string& line, int timeoutMs)
{
    // With 4 lines counted at the call, only a fifth or later one can end the wait, even if the
    // fourth already equals `line`.
    uint64_t seen = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        seen = entriesLines_;
    }
    return WaitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(mutex_);
            return entriesLines_ > seen && lastEntries_ == line;
        },
        timeoutMs);
}

// ---- the phase ------------------------------------------------------------------------

DepartureFigures RunDeparturePhase(const std::string& harnessPath, int devices)
{
    DepartureFigures f;
    f.devices = devices;
    constexpr const char* kNone = "Entries|0|0|0|0|0";
    constexpr int kRefreshMs = 5000;  // the harness's default, the main window's period
    HarnessProcess harness(harnessPath, {"--offline", std::to_string(kDepartureOfflineSeconds), "--entries"});
    // Memory is first read after an empty count has been printed, for which three refreshes, 15 s,
    // are allowed.
    if (!harness.Started() || !harness.WaitEntries(kNone, 3 * kRefreshMs))
        return f;
    f.startKb = harness.RssKb();

    // One round: `devices` new IDs leave everything behind and go; true when the harness
    // then counted its tables empty. Released at the first refresh their off-line time
    // after the one that last saw them, counted at the refresh after that.
    auto round = [&](uint32_t firstNumber, const char* source) {
        DepartingDevices leaving(harness.Port(), firstNumber, devices, source, kDepartureReplyBytes);
        // The result is not needed: Done and Failed say how many went through, and what the others
        // left has to be released as well.
        leaving.Run(180000);
        f.done = leaving.Done();
        f.failed = leaving.Failed();
        f.seconds = leaving.Seconds();
        f.goneKb = harness.RssKb();
        // 10 s off-line and four refreshes of 5 s: 30000 ms.
        const bool released = harness.WaitEntries(kNone, kDepartureOfflineSeconds * 1000 + 4 * kRefreshMs);
        f.entries = harness.LastEntries();
        return released;
    };
    // A first round unmeasured: the harness's lists and the allocator's heaps are then as
    // large as a round makes them.
    if (!round(80000000, "127.0.0.9"))
        return f;
    f.roundStartKb = harness.RssKb();
    // Overwrites the fields the first round filled. A round that is not released still counts as
    // run and shows as a missed target.
    f.released = round(90000000, "127.0.0.10");
    f.releasedKb = harness.RssKb();
    f.ran = true;
    return f;
}

void PrintDepartures(const DepartureFigures& f)
{
    std::printf("  departures: %d devices register with tessaly-harness, each leaves %d bytes of reply text, an\n"
                "  I/O state, an upgrade session and a partial frame, and goes (off-line time %d s):\n",
                f.devices, kDepartureReplyBytes, kDepartureOfflineSeconds);
    if (!f.ran) {
        std::printf("    did not run (the harness did not start)\n");
        return;
    }
    std::printf("    harness RSS %.1f MB at its start, %.1f MB after a first round of %d (unmeasured)\n",
                f.startKb / 1024.0, f.roundStartKb / 1024.0, f.devices);
    std::printf("    a round of %d new IDs: %d went through every step in %.1f s (%d failed)\n", f.devices, f.done,
                f.seconds, f.failed);
    std::printf("    harness RSS %.1f MB at the round's start, %.1f MB once they had gone, %.1f MB after their"
                " off-line time (%+.1f MB)\n",
                f.roundStartKb / 1024.0, f.goneKb / 1024.0, f.releasedKb / 1024.0,
                (f.releasedKb - f.roundStartKb) / 1024.0);
    // Skips the 8 characters of the prefix, so "Entries|0|0|0|0|0" prints as "0|0|0|0|0"; an empty
    // string has nothing to skip and is tested first.
    std::printf("    its tables then: %s (devices|rings|replies|I/O states|sessions)\n",
                f.entries.empty() ? "not counted" : f.entries.c_str() + std::strlen("Entries|"));
    // The memory target also needs the tables released. From 20000 kB at the round's start, 24096
    // kB still meets it and 24097 kB misses; a smaller figure than at the start meets it too.
    std::printf("    targets: every table empty %s; RSS back within %ld MB of the round's start %s\n",
                f.released ? "met" : "MISSED", kDepartureSlackKb / 1024,
                f.released && f.releasedKb - f.roundStartKb <= kDepartureSlackKb ? "met" : "MISSED");
}

} // namespace tessaly::bench
