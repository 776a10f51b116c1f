// tessaly-sim: connects simulated devices to a centre on this machine and lets a person
// (or a script on stdin) register them, send reports and see what comes back. With --udp
// the devices speak to the UDP data service instead, one datagram per send.
#include "tests/sim/DeviceSim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using namespace tessaly::sim;

namespace {

// Each holder prints one whole message under this lock, so a frame printed by a device's handler
// does not land in the middle of a command's result. It is not recursive: code that holds it must
// not call Say or Select, which take it themselves.
std::mutex printMutex;

void Usage()
{
    std::fprintf(stderr,
                 "usage: tessaly-sim --port P [--udp] [--host 127.0.0.1] [--count N] [--first NUMBER]\n"
                 "                   [--sim TEXT] [--source 127.x.y.z] [--register]\n"
                 "  --udp                        devices over UDP datagrams (the UDP data service)\n"
                 "commands (DEV is a device index, or * for all):\n"
                 "  reg DEV                      register (50 00) and wait for the answer\n"
                 "  hb DEV                       bare heartbeat (50 01)\n"
                 "  report DEV [VALUE]           data report (50 10), digital 1 high, analog 1 = VALUE\n"
                 "  alarm DEV KIND CH VALUE      alarm report (50 14)\n"
                 "  frame DEV CLS CMD [HEX...]   any frame, class/command in hex\n"
                 "  raw DEV HEX...               bytes as they are\n"
                 "  close DEV | abort DEV        close (FIN) or reset; over UDP both close the socket\n"
                 "  list | help | quit\n");
}

// Counts from 2000-01-01 00:00:00 UTC, which is Unix time 946684800; one minute after that moment
// gives 60.
uint32_t SecondsSince2000()
{
    const std::time_t now = std::time(nullptr);
    return uint32_t(now - 946684800);
}

struct Tool {
    std::vector<std::unique_ptr<DeviceSim>> devices;
    // One counter per device at the same index as in `devices`, so main adds to both vectors
    // together. Data reports and alarms draw from the same counter, which goes from 255 back to 0.
    std::vector<uint8_t> reportNo;

    // Turns the device word of a command into indices. An empty result has already been reported
    // here, so the caller just loops over nothing.
    std::vector<size_t> Select(const std::string& which) const
    {
        std::vector<size_t> out;
        if (which == "*") {
            for (size_t i = 0; i < devices.size(); ++i)
                out.push_back(i);
        } else {
            char* end = nullptr;
            const unsigned long i = std::strtoul(which.c_str(), &end, 10);
            // The whole word has to be a number: "2x" leaves `end` at the x, and an empty word
            // leaves it at the start. "-1" wraps to the largest unsigned long and so fails the
            // comparison with the size.
            if (end != which.c_str() && *end == 0 && i < devices.size())
                out.push_back(i);
        }
        if (out.empty()) {
            std::lock_guard<std::mutex> lock(printMutex);
            std::printf("no such device: %s\n", which.c_str());
        }
        return out;
    }

    static void Say(size_t i, const DeviceSim& d, const char* what, bool ok)
    {
        std::lock_guard<std::mutex> lock(printMutex);
        std::printf("[%zu %08x] %s %s\n", i, d.Key(), what, ok ? "ok" : "FAILED");
        std::fflush(stdout);
    }

    // Carries out one line and returns false only for quit or exit. Blank lines, wrong devices and
    // unknown commands return true, so a typing error does not end the session.
    bool Run(const std::string& line)
    {
        std::istringstream in(line);
        std::string cmd, which;
        in >> cmd;
        if (cmd.empty())
            return true;
        if (cmd == "quit" || cmd == "exit")
            return false;
        if (cmd == "help") {
            Usage();
            return true;
        }
        if (cmd == "list") {
            std::lock_guard<std::mutex> lock(printMutex);
            for (size_t i = 0; i < devices.size(); ++i)
                std::printf("[%zu %08x] sim \"%s\" port %u %s\n", i, devices[i]->Key(),
                            devices[i]->SimText().c_str(), devices[i]->LocalPort(),
                            devices[i]->Connected() ? "connected" : "closed");
            return true;
        }
        in >> which;
        // What follows the device word is kept as text, because each command splits it
        // differently; Apply parses it afresh for each selected device.
        std::string rest;
        std::getline(in, rest);
        for (size_t i : Select(which))
            Apply(i, cmd, rest);
        return true;
    }

    void Apply(size_t i, const std::string& cmd, const std::string& rest)
    {
        DeviceSim& d = *devices[i];
        std::istringstream args(rest);
        if (cmd == "reg") {
            // Register waits for its answer, so "reg *" takes the devices one after another, and a
            // silent one delays those behind it.
            Say(i, d, "register", d.Register(3000));
        } else if (cmd == "hb") {
            Say(i, d, "heartbeat", d.SendHeartbeat());
        } else if (cmd == "report") {
            // The default holds only when nothing follows the device: "report 0" sends 100, but
            // "report 0 abc" sends 0, since a failed number conversion stores zero.
            long value = 100;
            args >> value;
            // The number is used up before the send, so a report that fails still leaves a gap in
            // the sequence.
            const uint8_t no = reportNo[i]++;
            Say(i, d, "report", d.SendDataReport(BuildSimpleIoState(no, int32_t(value), SecondsSince2000())));
        } else if (cmd == "alarm") {
            // Words left out keep these defaults: "alarm 0 3" sends kind 3, channel 1, value 0.
            // The casts below keep the low eight bits of kind and channel, so 257 goes out as 1.
            int kind = 0, ch = 1;
            long value = 0;
            args >> kind >> ch >> value;
            const uint8_t no = reportNo[i]++;
            Say(i, d, "alarm",
                d.SendAlarm(BuildAlarmData(no, uint8_t(kind), uint8_t(ch), int32_t(value), SecondsSince2000())));
        } else if (cmd == "frame") {
            std::string cls, command, hex;
            args >> cls >> command;
            std::getline(args, hex);
            auto c1 = ParseHex(cls), c2 = ParseHex(command);
            auto data = ParseHex(hex);
            // Class and command must each parse to exactly one byte. The null checks come first
            // because the size tests and the send below dereference the results.
            if (!c1 || !c2 || c1->size() != 1 || c2->size() != 1 || !data) {
                Say(i, d, "frame: bad class, command or hex", false);
                return;
            }
            Say(i, d, "frame", d.SendFrame((*c1)[0], (*c2)[0], *data));
        } else if (cmd == "raw") {
            auto data = ParseHex(rest);
            // Bad hex stops at `data &&`, before the dereference, and prints the same FAILED as a
            // send that did not work.
            Say(i, d, "raw", data && d.SendRaw(*data));
        } else if (cmd == "close") {
            d.Close();
            Say(i, d, "close", true);
        } else if (cmd == "abort") {
            d.Abort();
            Say(i, d, "abort", true);
        } else {
            std::lock_guard<std::mutex> lock(printMutex);
            std::printf("unknown command: %s (help lists them)\n", cmd.c_str());
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    int port = 0, count = 1;
    uint32_t first = 12345678;
    std::string host = "127.0.0.1", source, sim = "13800000000";
    bool registerAll = false;
    bool udp = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--register") {
            registerAll = true;
        } else if (a == "--udp") {
            udp = true;
        } else if (v && a == "--port") {
            port = std::atoi(v), ++i;
        } else if (v && a == "--count") {
            count = std::atoi(v), ++i;
        } else if (v && a == "--first") {
            first = uint32_t(std::strtoul(v, nullptr, 10)), ++i;
        } else if (v && a == "--host") {
            host = v, ++i;
        } else if (v && a == "--source") {
            source = v, ++i;
        } else if (v && a == "--sim") {
            sim = v, ++i;
        } else {
            Usage();
            return 2;
        }
    }
    if (port <= 0 || port > 65535 || count < 1) {
        Usage();
        return 2;
    }

    Tool tool;
    for (int i = 0; i < count; ++i) {
        auto d = std::make_unique<DeviceSim>(KeyFromDeviceNumber(first + uint32_t(i)), sim);
        const size_t index = size_t(i);
        d->SetFrameHandler([index](DeviceSim& dev, const Frame& f) {
            std::lock_guard<std::mutex> lock(printMutex);
            std::printf("[%zu %08x] <- %02X %02X v%u data(%zu) %s%s\n", index, dev.Key(), f.cls, f.cmd,
                        f.version, f.data.size(), ToHex(f.data).c_str(), f.checksumOk ? "" : " BAD SUM");
            std::fflush(stdout);
            // The registration answer stays queued for Register to see; the rest is printed only.
            return !(f.cls == kClassCommand && f.cmd == kCmdRegistration);
        });
        const bool connected = udp ? d->ConnectUdp(uint16_t(port), source, host)
                                   : d->Connect(uint16_t(port), source, 3000, host);
        if (!connected) {
            std::fprintf(stderr, "device %d: cannot connect to %s:%d\n", i, host.c_str(), port);
            return 1;
        }
        tool.devices.push_back(std::move(d));
        tool.reportNo.push_back(0);
    }
    std::printf("%d device(s) connected to %s:%d%s\n", count, host.c_str(), port, udp ? " over UDP" : "");
    if (registerAll)
        tool.Run("reg *");
    std::string line;
    while (std::getline(std::cin, line) && tool.Run(line)) {
    }
    return 0;
}
