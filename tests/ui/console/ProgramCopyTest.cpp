// The program itself, as an operator runs it: a copy of Tessaly with its libraries and a
// "DataCenter.ini" of its own in a temporary folder, started as a process on a display of
// its own (no window manager, so that the window stands where the program put it, and a
// tray host), in both languages. One copy has the UDP library beside it, the other has not:
// that one shows the missing-library box during its start-up and then neither centres its
// window nor adds its tray icon. Both then start the TCP service from the "Start Service" button, pressed
// with the X server's input simulation, and a simulated device registers on the port that
// the copy's settings file names.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/fixtures/LoopbackPort.h"
#include "tests/fixtures/SettingsFile.h"
#include "tests/fixtures/Shell.h"
#include "tests/sim/DeviceSim.h"

namespace fs = std::filesystem;

namespace {

using tessaly::fixtures::ShellOutput;

constexpr int kScreenWidth = 1280, kScreenHeight = 1024;

int ShellValue(const std::string& shell, const std::string& key)
{
    const auto at = shell.find(key + "=");
    return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + key.size() + 1);
}

std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    const auto nl = s.find('\n');
    return nl == std::string::npos ? s : s.substr(0, nl);
}

struct Copy {
    const char* name;
    bool withUdpLibrary;
    const char* locale;
    const char* title;   // the main window's, as xdotool matches it
};
// The box is the same in both languages.
const Copy kCopies[] = {
    {"WithTheUdpLibrary", true, "en_US.UTF-8", "^Norvane Tessaly V1.3.0$"},
    {"WithoutTheUdpLibrary", false, "en_US.UTF-8", "^Norvane Tessaly V1.3.0$"},
    {"WithTheUdpLibraryChinese", true, "zh_CN.UTF-8", "^NorvaneTessalyV1.3.0$"},
    {"WithoutTheUdpLibraryChinese", false, "zh_CN.UTF-8", "^NorvaneTessalyV1.3.0$"},
};

void PrintTo(const Copy& c, std::ostream* out) { *out << c.name; }

class ConsoleProgram : public ::testing::TestWithParam<Copy> {};

TEST_P(ConsoleProgram, CopyStartsUpAndServesTcpOnThePortOfItsSettings)
{
    const Copy& copy = GetParam();
    if (ShellOutput("command -v xdotool").empty() || ShellOutput("command -v import").empty() ||
        ShellOutput("command -v xvfb-run").empty() || ShellOutput("command -v trayer").empty() ||
        ShellOutput("command -v xwininfo").empty())
        GTEST_SKIP() << "xvfb-run, trayer, xdotool, xwininfo and import are needed to drive the program from outside";

    char pattern[] = "/tmp/tessaly-program-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "lib");
    fs::copy_file(TESSALY_PROGRAM, dir / "bin" / "Tessaly");
    fs::copy_file(TESSALY_QUAYLINK, dir / "lib" / fs::path(TESSALY_QUAYLINK).filename());
    if (copy.withUdpLibrary)
        fs::copy_file(TESSALY_ONDROVA, dir / "bin" / fs::path(TESSALY_ONDROVA).filename());
    fs::create_directory_symlink(TESSALY_TEST_RESOURCES, dir / "bin" / "resources");
    const int port = tessaly::fixtures::FreeLoopbackPort(SOCK_STREAM);
    ASSERT_NE(port, 0);
    const std::string ini = tessaly::fixtures::SettingsFileText({.port = port});
    ASSERT_TRUE(tessaly::fixtures::WriteSettingsFile((dir / "bin").string(), {.port = port}));

    const std::string displayFile = (dir / "display").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setpgid(0, 0);
        setenv("LC_ALL", copy.locale, 1);
        unsetenv("TESSALY_RESOURCES");
        const std::string program = (dir / "bin" / "Tessaly").string();
        // The tray host first: the program's icon goes to whichever host owns the tray.
        const std::string script =
            "echo \"DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY\" > '" + displayFile + "'; "
            "trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 32 "
            ">/dev/null 2>&1 & "
            "for i in $(seq 50); do xwininfo -name panel >/dev/null 2>&1 && break; sleep 0.1; done; "
            "exec '" + program + "'";
        if (chdir("/") != 0)
            _exit(126);
        const std::string screen = "-screen 0 " + std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) +
                                   "x24 -nolisten tcp";
        execlp("xvfb-run", "xvfb-run", "-a", "-s", screen.c_str(), "sh", "-c", script.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    fs::create_directories(TESSALY_ARTIFACTS_DIR);
    const std::string artifacts = TESSALY_ARTIFACTS_DIR;

    // The program's display, then the first of its windows to appear: the box without the
    // library (the start-up waits in it, so the main window is not shown yet), else the
    // main window by its title.
    std::string x11;
    std::string window, box;
    const auto search = [&](const char* name) {
        return Trimmed(ShellOutput(x11 + " xdotool search --onlyvisible --name '" + name + "' 2>/dev/null"));
    };
    for (int i = 0; i < 200 && window.empty() && box.empty(); ++i) {
        if (x11.empty()) {
            std::ifstream f(displayFile);
            std::getline(f, x11);
        }
        if (!x11.empty()) {
            box = search("^Error$");
            window = search(copy.title);
        }
        if (window.empty() && box.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (copy.withUdpLibrary) {
        EXPECT_TRUE(box.empty()) << "no box when the library is there";
    } else {
        ASSERT_FALSE(box.empty()) << "the missing-library box did not appear";
        EXPECT_TRUE(window.empty()) << "the main window waits for the box";
        ShellOutput(x11 + " import -silent -window " + box + " '" + artifacts + "/program-udp-library-lost-" + copy.name +
                    ".png' 2>/dev/null");
        // Its OK button is the default: Return closes the box.
        ShellOutput(x11 + " xdotool windowfocus --sync " + box + " key Return");
        for (int i = 0; i < 100 && window.empty(); ++i) {
            window = search(copy.title);
            if (window.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ASSERT_FALSE(window.empty()) << "the program's window did not appear";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Centred (the caption height is nothing without a window manager) with the icon in
    // the tray, or where the display put it and without an icon.
    const std::string geometry = ShellOutput(x11 + " xdotool getwindowgeometry --shell " + window);
    const int x = ShellValue(geometry, "X"), y = ShellValue(geometry, "Y");
    const int width = ShellValue(geometry, "WIDTH"), height = ShellValue(geometry, "HEIGHT");
    ASSERT_GE(x, 0);
    ASSERT_GT(width, 0);
    const bool centred = std::abs(x - (kScreenWidth / 2 - width / 2)) <= 2 &&
                         std::abs(y - (kScreenHeight / 2 - height / 2)) <= 30;
    EXPECT_EQ(centred, copy.withUdpLibrary) << geometry;
    const std::string tray = ShellOutput(x11 + " xwininfo -tree -name panel 2>/dev/null");
    EXPECT_EQ(tray.find("\"Tessaly\"") != std::string::npos, copy.withUdpLibrary) << tray;

    // "Start Service" is the toolbar's first button, right below the menu bar.
    namespace sim = tessaly::sim;
    sim::DeviceSim device(sim::KeyFromDeviceNumber(12345678), "13800138000");
    bool registered = false;
    for (int attempt = 0; attempt < 3 && !registered; ++attempt) {
        ShellOutput(x11 + " xdotool mousemove " + std::to_string(x + 30) + " " + std::to_string(y + 60) + " click 1");
        for (int i = 0; i < 20 && !registered; ++i) {
            registered = device.Connect(static_cast<uint16_t>(port), "", 200) && device.Register(1000);
            if (!registered) {
                device.Close();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }
    EXPECT_TRUE(registered) << "no service on the port of the copy's DataCenter.ini";

    if (registered) {
        // The device list shows it after the next refresh (every 5 s).
        std::this_thread::sleep_for(std::chrono::milliseconds(6000));
        ShellOutput(x11 + " import -silent -window " + window + " '" + artifacts + "/program-" + copy.name +
                    ".png' 2>/dev/null");
    }

    // The program wrote nothing into its settings file.
    std::ifstream in(dir / "bin" / "DataCenter.ini", std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, ini);

    // The whole group: the program, the tray host and their display server.
    kill(-child, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50 && waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(-child, SIGKILL);
    waitpid(child, &status, WNOHANG);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Copies, ConsoleProgram, ::testing::ValuesIn(kCopies),
                         [](const ::testing::TestParamInfo<Copy>& info) { return std::string(info.param.name); });

} // namespace
