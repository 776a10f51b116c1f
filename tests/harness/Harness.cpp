// tessaly-harness: the engine without windows, for tests.
//
//   tessaly-harness PORT [--udp] [--chinese] [--offline SECONDS] [--refresh-ms MS] [--entries]
//
// Starts the service over Quaylink on TCP port PORT, or with --udp over the UDP data
// service libOndrova.so, bound from the harness's own directory as the program binds it
// (firmware files are read from the current directory), runs the receive thread and the device-table refresh (every
// 5000 ms unless --refresh-ms says otherwise) and prints every display call as one line
// on standard output (the line forms of protocol/RecordingDisplay.h), plus
// "SetTimer|<id>|<ms>" and "KillTimer|<id>" for the refresh timer. With --entries every
// refresh is followed by "Entries|<devices>|<rings>|<replies>|<I/O states>|<sessions>":
// the receive thread's per-device tables as it counted them after the refresh before
// (ServiceControl::Entries). When standard input
// closes or on SIGTERM / SIGINT it stops the service and exits: 0 after a clean stop,
// 1 when the service could not be started, 2 on a usage error.
//
// The main thread plays the part of the UI thread: it starts and stops the service and
// runs the refresh; the receive thread's display calls are printed as they are made.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "protocol/RecordingDisplay.h"
#include "protocol/Service.h"
#include "protocol/Text.h"
#include "protocol/Transport.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char b = 1;
    const ssize_t r = write(g_signalPipe[1], &b, 1);
    (void)r;
}

std::mutex g_outMutex;

void PrintLine(const std::string& line)
{
    std::lock_guard<std::mutex> guard(g_outMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: tessaly-harness PORT [--udp] [--chinese] [--offline SECONDS] [--refresh-ms MS] [--entries]\n"
                 "  --udp   the service over UDP: libOndrova.so beside the harness (else TCP through Quaylink)\n");
    return 2;
}

bool ParseInt(const char* text, long lo, long hi, long& out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    long port = 0;
    long offline = 120;
    long refreshMs = protocol::kDeviceRefreshPeriodMs;
    bool chinese = false;
    bool entries = false;
    bool udp = false;
    // The port is taken as given (0 or out of range included): the service refuses it.
    if (!ParseInt(argv[1], -1000000, 1000000, port))
        return Usage();
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--chinese") {
            chinese = true;
        } else if (arg == "--entries") {
            entries = true;
        } else if (arg == "--udp") {
            udp = true;
        } else if (arg == "--offline" && i + 1 < argc) {
            if (!ParseInt(argv[++i], 0, 1000000000, offline))
                return Usage();
        } else if (arg == "--refresh-ms" && i + 1 < argc) {
            if (!ParseInt(argv[++i], 10, 3600000, refreshMs))
                return Usage();
        } else {
            return Usage();
        }
    }

    if (pipe(g_signalPipe) != 0)
        return 1;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    protocol::LanguageFlag.store(chinese ? 1 : 0);
    // The program's own binding; a missing library is reported on stderr, and the start
    // then fails.
    if (udp)
        protocol::BindUdpLibrary();
    protocol::TcpModeFlag.store(udp ? 0 : 1);
    protocol::ListenPort.store(static_cast<int>(port));
    protocol::OfflineSeconds.store(static_cast<int>(offline));

    protocol::RecordingDisplay display(PrintLine);
    bool timerRunning = false;
    protocol::RefreshTimerControl timer{
        [&](int id, int) {
            timerRunning = true;
            PrintLine("SetTimer|" + std::to_string(id) + "|" + std::to_string(refreshMs));
        },
        [&](int id) {
            timerRunning = false;
            PrintLine("KillTimer|" + std::to_string(id));
        }};
    protocol::ServiceControl service(display, timer);

    if (!service.OnStartService())
        return 1;

    using Clock = std::chrono::steady_clock;
    auto nextRefresh = Clock::now() + std::chrono::milliseconds(refreshMs);
    for (;;) {
        const auto now = Clock::now();
        if (timerRunning && now >= nextRefresh) {
            service.RefreshDeviceList();
            display.ClearLines();  // the lines are printed; the model is what is kept
            if (entries) {
                const protocol::DeviceEntryCounts c = service.Entries();
                PrintLine("Entries|" + std::to_string(c.devices) + "|" + std::to_string(c.rings) + "|" +
                          std::to_string(c.replies) + "|" + std::to_string(c.ioStates) + "|" +
                          std::to_string(c.sessions));
            }
            nextRefresh = now + std::chrono::milliseconds(refreshMs);
            continue;
        }
        const int waitMs = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(nextRefresh - now).count()) + 1;
        pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int r = poll(fds, 2, waitMs);
        if (r < 0 && errno != EINTR)
            break;
        if (r <= 0)
            continue;
        if (fds[0].revents & POLLIN)
            break;
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            char buf[512];
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                break;  // standard input closed
        }
    }

    service.OnStopService();
    return 0;
}
