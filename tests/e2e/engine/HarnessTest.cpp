// The headless harness as a separate process: it starts the service, answers a device,
// prints every display call as a line and stops when its standard input closes or on SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/fixtures/LoopbackPort.h"
#include "tests/sim/DeviceSim.h"
#include "tests/sim/FirmwareClient.h"

namespace sim = tessaly::sim;

namespace {

class Harness {
public:
    // Runs the harness with `args` in the directory `workDir` (empty: this one).
    explicit Harness(std::vector<std::string> args, const std::string& workDir = "")
    {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            if (!workDir.empty() && chdir(workDir.c_str()) != 0)
                _exit(126);
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            std::vector<char*> argv;
            static std::string path = TESSALY_HARNESS_PATH;
            argv.push_back(path.data());
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~Harness()
    {
        CloseStdin();
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stdout_ >= 0)
            close(stdout_);
    }

    void CloseStdin()
    {
        if (stdin_ >= 0)
            close(stdin_);
        stdin_ = -1;
    }
    void Terminate() { kill(pid_, SIGTERM); }

    // Reads lines until one (printed at any time so far) equals `line` (true), or the output
    // ends or 10 s pass (false).
    bool WaitLine(const std::string& line)
    {
        return WaitLines([&](const std::vector<std::string>& lines) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }

    // Reads lines until `done` holds for those printed so far (true), or the output ends
    // or 10 s pass (false).
    bool WaitLines(const std::function<bool(const std::vector<std::string>&)>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            if (done(lines_))
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count())))
                return false;
        }
    }

    // The exit status once the process has ended (-1 when it has not within 10 s).
    int Wait()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                while (ReadSome(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (!ReadSome(10))
                usleep(5000);  // output ended: the process is on its way out
        }
        return -1;
    }

    // Reads what has been printed so far without waiting (the harness blocks on a full pipe).
    void Drain()
    {
        while (ReadSome(0)) {
        }
    }

    const std::vector<std::string>& Lines() const { return lines_; }
    bool Started() const { return pid_ > 0; }

private:
    bool ReadSome(int timeoutMs)
    {
        pollfd p{stdout_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buf[4096];
        const ssize_t n = read(stdout_, buf, sizeof buf);
        if (n <= 0)
            return false;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                lines_.push_back(partial_);
                partial_.clear();
            } else {
                partial_ += buf[i];
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    bool exited_ = false;
    std::vector<std::string> lines_;
    std::string partial_;
};

// A harness that has started its service on a free port; port 0 when none could.
std::unique_ptr<Harness> StartHarness(uint16_t& port, std::vector<std::string> extra = {},
                                      const std::string& startLine = "AddLog|Start Service Success",
                                      const std::string& workDir = "")
{
    const bool udp = std::find(extra.begin(), extra.end(), "--udp") != extra.end();
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = static_cast<uint16_t>(tessaly::fixtures::FreeLoopbackPort(udp ? SOCK_DGRAM : SOCK_STREAM));
        std::vector<std::string> args{std::to_string(port)};
        args.insert(args.end(), extra.begin(), extra.end());
        auto h = std::make_unique<Harness>(args, workDir);
        if (h->Started() && h->WaitLine(startLine))
            return h;
    }
    port = 0;
    return nullptr;
}

const std::vector<std::string> kStopLines = {"AddLog|Stop Service Success", "KillTimer|1", "SetAllDeviceStates|Off",
                                             "SetOnlineCount|0", "ClearDeviceCombos"};

} // namespace

TEST(Harness, AnswersShowsRefreshesAndStopsWhenStdinCloses)
{
    setenv("TZ", "UTC", 1);
    uint16_t port = 0;
    auto h = StartHarness(port, {"--refresh-ms", "100"});
    ASSERT_TRUE(h) << "the harness did not start";
    EXPECT_TRUE(h->WaitLine("SetTimer|1|100"));

    sim::DeviceSim dev(0x12345678, "13800138000");
    ASSERT_TRUE(dev.Connect(port));
    ASSERT_TRUE(dev.Register());
    ASSERT_TRUE(dev.SendDataReport(sim::BuildSimpleIoState(0x7E, 42, 10)));
    const auto ack = dev.WaitFrameOf(0xD0, 0x10, 5000);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->data, (sim::Bytes{0x01, 0x7E}));
    ASSERT_TRUE(dev.SendFrame(0x50, 0xFF, {'h', 'i'}));

    std::string row = "AppendListRow|ReturnData|1000|12345678|High level|2000-01-01 00:00:10";
    for (int i = 0; i < 14; ++i)
        row += "|";
    row += "|42|2000-01-01 00:00:10";
    for (int i = 0; i < 14; ++i)
        row += "|";
    EXPECT_TRUE(h->WaitLine(row));
    EXPECT_TRUE(h->WaitLine("AddLog|-->Receive Transparent transmission Data From ID：12345678 ,Length:2，Data：\\nhi"));
    EXPECT_TRUE(h->WaitLine("UpdateConfigDeviceList|12345678|1"));
    EXPECT_TRUE(h->WaitLine("ShowServiceCounters|1"));

    h->CloseStdin();
    EXPECT_EQ(h->Wait(), 0);
    const auto& lines = h->Lines();
    ASSERT_GE(lines.size(), kStopLines.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(kStopLines.size()), lines.end()), kStopLines);
    EXPECT_TRUE(dev.WaitPeerClosed(5000));
}

TEST(Harness, StopsOnSigterm)
{
    uint16_t port = 0;
    auto h = StartHarness(port, {"--chinese"}, "AddLog|服务启动成功");
    ASSERT_TRUE(h);
    h->Terminate();
    EXPECT_EQ(h->Wait(), 0);
    ASSERT_FALSE(h->Lines().empty());
    EXPECT_EQ(h->Lines()[h->Lines().size() - 5], "AddLog|服务停止成功");
}

TEST(Harness, RefusedPortEndsWithTheFailureLine)
{
    Harness h({"0"});
    ASSERT_TRUE(h.Started());
    EXPECT_EQ(h.Wait(), 1);
    EXPECT_EQ(h.Lines(), std::vector<std::string>{"AddLog|Start Service Failed"});
}

// A device asks the harness for a firmware version; the file is served from the harness's
// working directory.
TEST(Harness, ServesAFirmwareFileFromItsWorkingDirectory)
{
    char dir[] = "/tmp/engine-harness-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/fw100.bin";
    sim::Bytes image(1500);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 3);
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);

    uint16_t port = 0;
    auto h = StartHarness(port, {}, "AddLog|Start Service Success", dir);
    ASSERT_TRUE(h);
    sim::DeviceSim dev(0x12345678);
    ASSERT_TRUE(dev.Connect(port));  // the request is the device's login
    sim::FirmwareClient fw(dev);
    sim::FirmwareClient::Options options;
    options.versionName = "fw100";
    options.window = 2;
    const auto r = fw.Run(options);
    EXPECT_TRUE(r.finished) << r.error;
    EXPECT_TRUE(r.checksumOk);
    EXPECT_EQ(r.image, image);
    EXPECT_EQ(r.announced, 1501u);
    EXPECT_TRUE(h->WaitLine("AddLog|***Received Upgrade Request From 12345678***\\r\\n"));
    EXPECT_TRUE(h->WaitLine("AddLog|\\r\\n***Device ID:12345678 Upgrade Finished***\\r\\n"));
    h->CloseStdin();
    EXPECT_EQ(h->Wait(), 0);
    std::remove(file.c_str());
    rmdir(dir);
}

// Devices that register, leave all they can behind and go (half close, half fall silent and
// are closed by the refresh): once their off-line time has passed the harness counts none
// of their tables, and one that comes back asks for its firmware as a new device.
TEST(Harness, DepartedDevicesLeaveNothingBehind)
{
    uint16_t port = 0;
    auto h = StartHarness(port, {"--offline", "2", "--refresh-ms", "200", "--entries"});
    ASSERT_TRUE(h) << "the harness did not start";

    constexpr size_t kDevices = 200;
    std::vector<uint32_t> keys;  // those whose registration needs no escape
    for (uint32_t number = 60000000; keys.size() < kDevices; ++number)
        if (sim::RegistrationIsPlain(sim::KeyFromDeviceNumber(number), "13800000000"))
            keys.push_back(sim::KeyFromDeviceNumber(number));
    std::vector<std::unique_ptr<sim::DeviceSim>> silent;
    for (size_t i = 0; i < keys.size(); ++i) {
        h->Drain();
        auto d = std::make_unique<sim::DeviceSim>(keys[i], "13800000000");
        ASSERT_TRUE(d->Connect(port));
        ASSERT_TRUE(d->Register());
        ASSERT_TRUE(d->SendFrame(0x50, 0x20, {'O', 'K', '\r', '\n'}));
        ASSERT_TRUE(d->SendFrame(0x50, 0x12, sim::BuildSimpleIoState(1, 5, 10)));
        ASSERT_TRUE(d->SendRaw(sim::BuildUpgradeRequest(keys[i], 0, 1, "no-such-firmware")));
        ASSERT_TRUE(d->WaitFrameOf(0xDD, 0x01, 5000));
        ASSERT_TRUE(d->SendRaw({0x7E, 0x00, 0x02, 0x00}));  // the start of a frame
        if (i % 2 == 0)
            d->Close();
        else
            silent.push_back(std::move(d));
    }

    // The tables were counted with devices in them, and later with none.
    size_t held = 0;
    ASSERT_TRUE(h->WaitLines([&](const std::vector<std::string>& lines) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind("Entries|", 0) == 0 && lines[i] != "Entries|0|0|0|0|0") {
                held = i;
                return true;
            }
        return false;
    }));
    EXPECT_TRUE(h->WaitLines([&](const std::vector<std::string>& lines) {
        return std::find(lines.begin() + static_cast<long>(held), lines.end(), "Entries|0|0|0|0|0") != lines.end();
    }));
    for (auto& d : silent)
        EXPECT_TRUE(d->WaitPeerClosed(5000));

    char id[9];
    std::snprintf(id, sizeof id, "%8.8x", keys[0]);
    const std::string line = std::string("AddLog|Can not find the Device ID:") + id + " 's Upgrade File!!\\r\\n";
    sim::DeviceSim back(keys[0], "13800000000");
    ASSERT_TRUE(back.Connect(port));
    ASSERT_TRUE(back.Register());
    ASSERT_TRUE(back.SendRaw(sim::BuildUpgradeRequest(keys[0], 0, 1, "no-such-firmware")));
    EXPECT_TRUE(h->WaitLines([&](const std::vector<std::string>& lines) {
        return std::count(lines.begin(), lines.end(), line) == 2;
    }));
    h->CloseStdin();
    EXPECT_EQ(h->Wait(), 0);
}

// With --udp the harness binds the shipped UDP data service from its own directory, as the
// program does, and serves a device over datagrams: the registration, a report answered at
// the device's address and shown, a transparent-data line in its UDP form, the device
// listed and, once it falls silent for its off-line time, taken off the device boxes.
TEST(Harness, ServesADeviceOverUdpThroughTheShippedLibrary)
{
    setenv("TZ", "UTC", 1);
    uint16_t port = 0;
    auto h = StartHarness(port, {"--udp", "--refresh-ms", "100", "--offline", "2"});
    ASSERT_TRUE(h) << "the harness did not start over UDP";

    sim::DeviceSim dev(0x12345678, "13800138000");
    ASSERT_TRUE(dev.ConnectUdp(port));
    ASSERT_TRUE(dev.Register());
    ASSERT_TRUE(dev.SendDataReport(sim::BuildSimpleIoState(0x7E, 42, 10)));
    const auto ack = dev.WaitFrameOf(0xD0, 0x10, 5000);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->key, 0x12345678u);
    EXPECT_EQ(ack->data, (sim::Bytes{0x01, 0x7E}));
    ASSERT_TRUE(dev.SendFrame(0x50, 0xFF, {'h', 'i'}));

    EXPECT_TRUE(h->WaitLines([](const std::vector<std::string>& lines) {
        return std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("AppendListRow|ReturnData|1000|12345678|High level|2000-01-01 00:00:10", 0) == 0;
        });
    }));
    EXPECT_TRUE(h->WaitLine("AddLog|-->Receive Transparent transmission Data From ID：12345678，Length:2，Data：\\nhi"));
    EXPECT_TRUE(h->WaitLine("UpdateConfigDeviceList|12345678|1"));
    EXPECT_TRUE(h->WaitLine("ShowServiceCounters|1"));
    // Silent from here on: off-line after two seconds (the library keeps listing it).
    EXPECT_TRUE(h->WaitLine("UpdateConfigDeviceList|12345678|2"));
    EXPECT_TRUE(h->WaitLine("ShowServiceCounters|0"));

    h->CloseStdin();
    EXPECT_EQ(h->Wait(), 0);
    const auto& lines = h->Lines();
    ASSERT_GE(lines.size(), kStopLines.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(kStopLines.size()), lines.end()), kStopLines);
}

// A copy of the harness with no UDP library beside it: the UDP start fails, TCP still runs.
TEST(Harness, WithoutTheUdpLibraryOnlyTcpStarts)
{
    char dir[] = "/tmp/engine-harness-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string copy = std::string(dir) + "/tessaly-harness";
    ASSERT_EQ(std::system(("cp '" + std::string(TESSALY_HARNESS_PATH) + "' '" + copy + "'").c_str()), 0);
    const auto run = [&](const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0)
            return std::string();
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            const int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, STDIN_FILENO);  // a closed input: a started harness stops at once
            std::vector<char*> argv{const_cast<char*>(copy.c_str())};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(copy.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string text;
        char buf[512];
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<size_t>(n));
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "|" + text;
    };
    const std::string udpPort = std::to_string(tessaly::fixtures::FreeLoopbackPort(SOCK_DGRAM));
    EXPECT_EQ(run({udpPort, "--udp"}), "1|AddLog|Start Service Failed\n");
    const std::string tcp = run({std::to_string(tessaly::fixtures::FreeLoopbackPort(SOCK_STREAM))});
    EXPECT_EQ(tcp.rfind("0|AddLog|Start Service Success\n", 0), 0u) << tcp;
    std::remove(copy.c_str());
    rmdir(dir);
}
