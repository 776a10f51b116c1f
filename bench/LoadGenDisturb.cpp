/*
 * Puts load on a loopback server in two ways while a benchmark measures other devices, then
 * condenses and prints the figures. Churn's threads divide one key list by index and each run
 * short blocking connections one at a time. Flood opens its sockets in Start on the caller's
 * thread, then leaves the writing to a single thread of its own. Both restart by way of Stop,
 * which raises an atomic flag and joins before anything is reused. Median reduces the repeated
 * runs of a phase to one set of figures, and PrintPhases sets those against the undisturbed phase.
 */
#include "bench/LoadGenDisturb.h"

#include "bench/LoadGen.h"
#include "tests/sim/DeviceFrames.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessaly::bench {

// Numbers whose registration would need an escape are passed over, so the last number used can lie
// beyond firstNumber + n - 1. Leave a gap between the number ranges of groups that must not share
// a device.
std::vector<uint32_t> PlainDeviceKeys(uint32_t firstNumber, int n)
{
    std::vector<uint32_t> keys;
    for (uint32_t number = firstNumber; int(keys.size()) < n; ++number) {
        const uint32_t key = sim::KeyFromDeviceNumber(number);
        if (sim::RegistrationIsPlain(key, "13800000000"))
            keys.push_back(key);
    }
    return keys;
}

size_t FillBacklog(int (*send)(uint32_t, uint16_t, const uint8_t*), uint32_t key)
{
    // The whole frame's length has to fit the uint16_t handed to `send`, so the filler must stay
    // clear of 65535 bytes with room for the framing.
    static const sim::Bytes filler(60000, 0x55);
    const sim::Bytes frame = sim::BuildFrameBytes(key, 0xD0, 0x10, filler);
    size_t taken = 0;
    // Bounded: the system's buffer and the backlog together hold a few hundred kilobytes.
    while (taken < 10000 && send(key, uint16_t(frame.size()), frame.data()) == 1)
        ++taken;
    // Only accepted frames count: if the fourth is refused, the result is three times the frame
    // size.
    return taken * frame.size();
}

int Connect(uint16_t port, const std::string& source, int rcvbuf)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // With IP_BIND_ADDRESS_NO_PORT the bind below fixes only the address, and the port is picked
    // at connect, when the destination is known. Ports then have to be unique per address pair
    // only, which matters with many connections from one source.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    // Must come before connect: the receive buffer decides the window scale that the handshake
    // announces.
    if (rcvbuf > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    // The port stays 0, which leaves its choice to the system.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

// Lingering switched on with a time of zero makes close send a reset and drop unsent data. No
// TIME_WAIT entry is left, so repeated runs do not use up the source ports.
void CloseReset(int fd)
{
    const linger lg{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(fd);
}

} // namespace

// A send may take only part of the buffer, so the loop goes on from `off`. MSG_NOSIGNAL turns a
// connection closed by the peer into an error return, where a SIGPIPE would end the process. An
// empty buffer succeeds without a call.
bool SendAll(int fd, const sim::Bytes& b)
{
    size_t off = 0;
    while (off < b.size()) {
        const ssize_t w = ::send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        off += size_t(w);
    }
    return true;
}

// The thread count is raised to at least 1 because Run uses it as its stride through the keys: a
// stride of 0 would stay on one key.
Churn::Churn(uint16_t port, uint32_t firstNumber, int keys, std::string source, int cyclesPerSecond, int threads)
    : port_(port), source_(std::move(source)), keys_(PlainDeviceKeys(firstNumber, keys)),
      cyclesPerSecond_(cyclesPerSecond), threads_(threads < 1 ? 1 : threads)
{
}

void Churn::Start()
{
    // Stop leaves stop_ set, so the flag is cleared after it and before the first thread looks at
    // it. The cycle and failure counts are not cleared and run on over a restart.
    Stop();
    stop_ = false;
    for (int t = 0; t < threads_; ++t)
        running_.emplace_back([this, t] { Run(t); });
}

// Each thread finishes the cycle it is in before it sees the flag, so the join can last as long as
// Cycle's wait for an answer. A second call finds no threads and does nothing more.
void Churn::Stop()
{
    stop_ = true;
    for (auto& t : running_)
        t.join();
    running_.clear();
}

// The outcome is settled before the socket is closed; `reset` only selects how the device leaves,
// by a reset or by an ordinary close.
bool Churn::Cycle(uint32_t key, bool reset)
{
    const int fd = Connect(port_, source_, 0);
    if (fd < 0)
        return false;
    bool ok = SendAll(fd, sim::BuildRegistration(key, "13800000000"));
    // The answer to a registration is 16 bytes.
    size_t got = 0;
    uint8_t buf[64];
    // The answer may arrive in pieces, so the bytes are added up. Each wait has its own limit of 5
    // seconds, and silence, an error or a close by the server makes the cycle a failure.
    while (ok && got < 16) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) {
            ok = false;
            break;
        }
        const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0)
            ok = false;
        else
            got += size_t(r);
    }
    if (reset)
        CloseReset(fd);
    else
        ::close(fd);
    return ok;
}

void Churn::Run(int thread)
{
    using Clock = std::chrono::steady_clock;
    // Each thread carries an equal share of the total rate. For 200 cycles/s over 2 threads the
    // gap is 1e9 * 2 / 200 = 10,000,000 ns, so each thread starts one cycle every 10 ms. A rate of
    // 0 or less counts as 1.
    const auto gap = std::chrono::nanoseconds(int64_t(1e9 * threads_ / (cyclesPerSecond_ > 0 ? cyclesPerSecond_ : 1)));
    auto next = Clock::now();
    // Threads take interleaved indexes: of two, thread 0 gets 0, 2, 4 and thread 1 gets 1, 3, 5.
    // As odd indexes leave by a reset, thread 1 then does all the resets and thread 0 all the
    // ordinary closes.
    for (size_t i = size_t(thread); !stop_.load(); i += size_t(threads_)) {
        if (Cycle(keys_[i % keys_.size()], i % 2 == 1))
            ++cycles_;
        else
            ++failures_;
        // The due time moves by the gap and not from the present, so a delay of up to 100 ms is
        // made up by cycles that start without a sleep.
        next += gap;
        const auto now = Clock::now();
        if (next > now)
            std::this_thread::sleep_for(next - now);
        else if (now - next > std::chrono::milliseconds(100))
            next = now;  // fell behind: no burst to catch up
    }
}

Flood::Flood(uint16_t port, uint32_t firstNumber, int devices, std::string source, int reportsPerSecond)
    : port_(port), source_(std::move(source)), keys_(PlainDeviceKeys(firstNumber, devices)),
      reportsPerSecond_(reportsPerSecond)
{
}

// The order matters: connect all, call `connected`, fill, and only then start the thread. Until
// that point WriteTick runs on the caller's thread, so fds_ and numbers_ need no lock.
int Flood::Start(const std::function<bool()>& full, int fillTimeoutMs, const std::function<void()>& connected)
{
    Stop();
    for (uint32_t key : keys_) {
        // The small receive buffer is soon full of unread answers, after which further ones have
        // to wait on the sender's side.
        const int fd = Connect(port_, source_, 2048);
        if (fd < 0)
            continue;
        if (!SendAll(fd, sim::BuildRegistration(key, "13800000000"))) {
            CloseReset(fd);
            continue;
        }
        fds_.push_back(fd);
    }
    numbers_.assign(fds_.size(), 0);
    if (connected) {
        // A few reports from every device first, so that what the centre keeps for a
        // device that sends (its read stream) is in before `connected` looks.
        WriteTick(4, true);
        connected();
    }
    // Cleared here so that a restart without `full` does not report the result of an earlier fill.
    filled_ = false;
    fillSeconds_ = 0;
    if (full) {
        const auto t0 = std::chrono::steady_clock::now();
        filled_ = Fill(full, fillTimeoutMs);
        fillSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return int(fds_.size());
}

// `full` is asked before each tick, so nothing is sent if it holds at once. The time limit is
// likewise checked between ticks, not during a write that is waiting.
bool Flood::Fill(const std::function<bool()>& full, int timeoutMs)
{
    // At the flood's own rate, each write waited for: the centre reads as it goes, so no
    // pile of unread reports is left to the phase.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto next = std::chrono::steady_clock::now();
    while (!full()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        WriteTick(ReportsPerTick(), true);
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
    return true;
}

// The thread is joined first because it writes to these descriptors; once closed, their numbers
// could be given to other sockets. Devices() is 0 afterwards, so read it before stopping.
void Flood::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    for (int fd : fds_)
        CloseReset(fd);
    fds_.clear();
}

// There are 100 ticks a second and the division drops the remainder: 250 reports/s gives 2 a tick,
// thus 200/s. Rates below 100 are raised to 1 a tick, thus 100/s.
int Flood::ReportsPerTick() const
{
    return reportsPerSecond_ / 100 > 0 ? reportsPerSecond_ / 100 : 1;
}

// The reports written before and during the fill pass through here too, so sent_ includes them.
// Report numbers are bytes that wrap from 255 to 0, and they advance even when the burst is not
// taken.
void Flood::WriteTick(int reports, bool wait)
{
    for (size_t i = 0; i < fds_.size(); ++i) {
        sim::Bytes burst;
        for (int k = 0; k < reports; ++k) {
            const std::vector<uint8_t> f = LoadReportFrame(keys_[i], numbers_[i]++);
            burst.insert(burst.end(), f.begin(), f.end());
        }
        const bool whole = wait ? SendAll(fds_[i], burst)
                                : ::send(fds_[i], burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                                      ssize_t(burst.size());
        if (whole)
            sent_ += uint64_t(reports);
    }
}

void Flood::Run()
{
    // Every 10 ms each device writes its share of reports in one write. The centre reads
    // everything it is sent; a write it has no room for is skipped.
    const int perTick = ReportsPerTick();
    // Sleeping until fixed points in time keeps the writing time out of the interval. After a slow
    // tick the next points are already past, and the sleeps return at once until the schedule is
    // met again.
    auto next = std::chrono::steady_clock::now();
    while (!stop_.load()) {
        WriteTick(perTick, false);
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
}

// With no run left after the filter, the result has `ran` false, which PrintPhases shows as a
// phase that did not run.
PhaseFigures Median(std::vector<PhaseFigures> runs)
{
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const PhaseFigures& f) { return !f.ran; }), runs.end());
    if (runs.empty())
        return PhaseFigures{};
    std::sort(runs.begin(), runs.end(),
              [](const PhaseFigures& x, const PhaseFigures& y) { return x.regsPerSec < y.regsPerSec; });
    // For an even number of runs this is the upper of the two middle ones: index 2 of 4. Figures
    // such as p99 and the answered count stay those of this one run.
    PhaseFigures median = runs[runs.size() / 2];
    // Each growth is sorted by itself, so its middle value may come from another run than the one
    // chosen above. Growths of 300, 100 and 200 give a middle of 200 and a range of 100 to 300.
    auto spread = [&](long PhaseFigures::*field, long& mid, long& low, long& high) {
        std::vector<long> v;
        for (const PhaseFigures& f : runs)
            v.push_back(f.*field);
        std::sort(v.begin(), v.end());
        mid = v[v.size() / 2];
        low = v.front();
        high = v.back();
    };
    spread(&PhaseFigures::rssGrowthKb, median.rssGrowthKb, median.rssGrowthLowKb, median.rssGrowthHighKb);
    spread(&PhaseFigures::backlogGrowthKb, median.backlogGrowthKb, median.backlogGrowthLowKb,
           median.backlogGrowthHighKb);
    return median;
}

void PrintPhases(const PhaseFigures& clean, const PhaseFigures& churned, const PhaseFigures& flooded,
                 int churnPerSecond, int flooders, size_t backlogBytes)
{
    std::printf("  the others beside churning and flooding devices (same devices, same rate; of %d alternating\n"
                "  rounds after an unmeasured one, each phase's median run by registrations, %d bursts a run,\n"
                "  and the median growth of the centre's resident memory with its range over the rounds):\n",
                kPhaseRounds, kRegistrationBursts);
    std::printf("    %-34s %10s %12s %9s %12s %14s\n", "phase", "regs/s", "answers/s", "p99 ms", "RSS growth",
                "range");
    auto row = [](const char* name, const PhaseFigures& f) {
        if (!f.ran) {
            std::printf("    %-34s did not run\n", name);
            return;
        }
        std::printf("    %-34s %10.0f %12.0f %9.3f %9.1f MB %5.1f-%.1f MB  (%llu of %llu answered)\n", name,
                    f.regsPerSec, f.answersPerSec, f.p99, f.rssGrowthKb / 1024.0, f.rssGrowthLowKb / 1024.0,
                    f.rssGrowthHighKb / 1024.0, static_cast<unsigned long long>(f.answered),
                    static_cast<unsigned long long>(f.sent));
    };
    char churnName[64], floodName[64];
    std::snprintf(churnName, sizeof churnName, "churn (%d cycles/s offered)", churnPerSecond);
    std::snprintf(floodName, sizeof floodName, "flood (%d devices read nothing)", flooders);
    row("clean", clean);
    row(churnName, churned);
    row(floodName, flooded);
    if (churned.ran)
        std::printf("    churn: %llu connect-register-leave cycles answered, %llu failed\n",
                    static_cast<unsigned long long>(churned.disturbances),
                    static_cast<unsigned long long>(churned.failures));
    if (flooded.ran) {
        std::printf("    flood: %d devices connected, %llu reports written, none of their answers read\n",
                    flooded.flooding, static_cast<unsigned long long>(flooded.disturbances));
        // `heldBytes` is a total over all flooders, so it is divided by the number connected; the
        // test for 0 avoids a division by zero.
        if (flooded.filled)
            std::printf("    flood: every flooder's backlog was full before the phase (filled in %.1f s, %.0f KiB "
                        "taken for each: its backlog and the system's send buffer), so all their answers were "
                        "refused\n",
                        flooded.fillSeconds,
                        flooded.flooding > 0 ? double(flooded.heldBytes) / flooded.flooding / 1024.0 : 0.0);
        else
            std::printf("    flood: the flooders' backlogs were NOT all full before the phase\n");
    }
    // Everything below is judged only if the clean phase ran, the memory bound included.
    if (!clean.ran)
        return;
    // A clean figure of 0 gives a ratio of 0, which prints as a missed target and not as infinity.
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    for (const auto* f : {&churned, &flooded}) {
        if (!f->ran)
            continue;
        // The targets are tested on the unrounded ratios: 0.896 prints as 0.90 and is still
        // MISSED.
        const double regs = ratio(f->regsPerSec, clean.regsPerSec);
        const double answers = ratio(f->answersPerSec, clean.answersPerSec);
        std::printf("    %s/clean: registrations/s %.2f, answers/s %.2f (target >= 0.90: %s); p99 %.3f ms "
                    "(target < 20 ms: %s)\n",
                    f == &churned ? "churn" : "flood", regs, answers, regs >= 0.9 && answers >= 0.9 ? "met" : "MISSED",
                    f->p99, f->p99 < 20.0 ? "met" : "MISSED");
    }
    if (flooded.ran) {
        // A backlog's buffer is resident in whole pages, so each may take one page more
        // than it holds.
        const size_t page = 4096;
        // For a backlog of 262144 bytes and 100 flooders this is (262144 + 4096) * 100 / 1048576,
        // about 25.4 MB. The count is the `flooders` argument, not the number that connected.
        const double bound = double(backlogBytes + page) * flooders / (1024.0 * 1024.0);
        const double grew = flooded.backlogGrowthKb / 1024.0;
        std::printf("    flood: the centre grew %.1f MB (%.1f-%.1f MB over the rounds) from the flooders' registration "
                    "to the phase's end; bound %d devices x (%zu KiB backlog + a %zu KiB page) = %.1f MB (%s)\n",
                    grew, flooded.backlogGrowthLowKb / 1024.0, flooded.backlogGrowthHighKb / 1024.0, flooders,
                    backlogBytes / 1024, page / 1024, bound, grew <= bound ? "met" : "MISSED");
    }
}

} // namespace tessaly::bench
