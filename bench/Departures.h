// Devices that come, leave behind all a device can leave in the centre, and go; and the
// headless harness they do it to, watched from outside (loopback only).
//
//   HarnessProcess harness(path, {"--offline", "10", "--entries"});
//   DepartingDevices devices(harness.Port(), 80000000, 10000, "127.0.0.9", 36000);
//   devices.Run(60000);
//   harness.WaitEntries("Entries|0|0|0|0|0", 30000);   // then harness.RssKb()
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace tessaly::bench {

// Each device registers, sends a channel-query answer (an I/O state in the centre), asks
// for firmware the centre does not have (an upgrade session), sends `replyBytes` of AT
// reply text (paced by a data report whose answer it waits for, so that no read of the
// centre takes more than it queues), then the start of a frame (a partial frame), and
// closes its connection. `threads` threads run their share of the devices one after
// another, each device on a connection of its own.
class DepartingDevices {
public:
    DepartingDevices(uint16_t port, uint32_t firstNumber, int count, std::string source, int replyBytes,
                     int threads = 32);
    // Runs every device; false when not all went through every step within timeoutMs.
    bool Run(int timeoutMs);
    int Done() const { return done_.load(); }
    int Failed() const { return failed_.load(); }
    double Seconds() const { return seconds_; }

private:
    bool RunOne(uint32_t key, int64_t deadlineNs);

    uint16_t port_;
    std::string source_;
    std::vector<uint32_t> keys_;
    int replyBytes_;
    int threads_;
    std::atomic<int> done_{0};
    std::atomic<int> failed_{0};
    double seconds_ = 0;
};

// tessaly-harness on a free loopback port, its standard output read by a thread of ours
// (the lines are dropped but for the last "Entries|..." one), stopped by closing its
// standard input.
class HarnessProcess {
public:
    HarnessProcess(const std::string& path, const std::vector<std::string>& args);
    ~HarnessProcess();
    HarnessProcess(const HarnessProcess&) = delete;
    HarnessProcess& operator=(const HarnessProcess&) = delete;

    bool Started() const { return port_ != 0; }
    uint16_t Port() const { return port_; }
    pid_t Pid() const { return pid_; }
    long RssKb() const;
    // Waits until the harness prints `line` (after the call) or timeoutMs passes.
    bool WaitEntries(const std::string& line, int timeoutMs);
    std::string LastEntries() const;

private:
    void Read(int fd);

    pid_t pid_ = -1;
    uint16_t port_ = 0;
    int stdin_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::string lastEntries_;
    uint64_t entriesLines_ = 0;
    bool started_ = false;
};

// The departures phase: rounds of `devices` new IDs leave everything behind in a harness
// whose off-line time is kDepartureOfflineSeconds, and go; the harness's resident memory
// at its start (after its first refresh), after an unmeasured first round, and in the
// measured round once they have gone and once their off-line time has passed and a
// refresh has released what they left.
constexpr int kDepartureOfflineSeconds = 10;
constexpr int kDepartureReplyBytes = 36000;   // about a full reply buffer each
constexpr long kDepartureSlackKb = 4096;       // "back where it started": within 4 MB

struct DepartureFigures {
    bool ran = false;
    int devices = 0, done = 0, failed = 0;
    double seconds = 0;
    long startKb = 0;        // the harness after its first refresh
    long roundStartKb = 0;   // after the unmeasured round, at the measured one's start
    long goneKb = 0, releasedKb = 0;
    bool released = false;   // the harness counted no table entries any more
    std::string entries;     // its last count
};

DepartureFigures RunDeparturePhase(const std::string& harnessPath, int devices);
void PrintDepartures(const DepartureFigures& f);

} // namespace tessaly::bench
