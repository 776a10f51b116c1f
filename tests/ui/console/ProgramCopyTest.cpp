// The program itself, as an operator runs it: a copy of Tessaly with its libraries and a
// "DataCenter.ini" of its own in a temporary folder, started as a process on a display of
// its own (so that no other window test's window can be in the way). Its "Start Service"
// button is pressed with the X server's input simulation; a simulated device then
// registers on the port that the copy's settings file names.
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

int ShellValue(const std::string& shell, const std::string& key)
{
    const auto at = shell.find(key + "=");
    return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + key.size() + 1);
}

TEST(ConsoleProgram, CopyWithItsOwnSettingsStartsTheServiceOnItsPort)
{
    if (ShellOutput("command -v xdotool").empty() || ShellOutput("command -v import").empty() ||
        ShellOutput("command -v xvfb-run").empty())
        GTEST_SKIP() << "xvfb-run, xdotool and import are needed to drive the program from outside";

    char pattern[] = "/tmp/tessaly-program-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "lib");
    fs::copy_file(TESSALY_PROGRAM, dir / "bin" / "Tessaly");
    fs::copy_file(TESSALY_QUAYLINK, dir / "lib" / fs::path(TESSALY_QUAYLINK).filename());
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
        setenv("LC_ALL", "en_US.UTF-8", 1);
        unsetenv("TESSALY_RESOURCES");
        const std::string program = (dir / "bin" / "Tessaly").string();
        const std::string script =
            "echo \"DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY\" > '" + displayFile + "'; exec '" + program + "'";
        if (chdir("/") != 0)
            _exit(126);
        execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp", "sh", "-c",
               script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    // The program's display, then its window by its title.
    std::string x11;
    std::string window;
    for (int i = 0; i < 200 && window.empty(); ++i) {
        if (x11.empty()) {
            std::ifstream f(displayFile);
            std::getline(f, x11);
        }
        if (!x11.empty())
            window = ShellOutput(x11 + " xdotool search --onlyvisible --name 'Norvane Tessaly V1.3.0' 2>/dev/null | head -1");
        if (window.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(window.empty()) << "the program's window did not appear";
    while (!window.empty() && (window.back() == '\n' || window.back() == '\r'))
        window.pop_back();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // "Start Service" is the toolbar's first button, right below the menu bar.
    const std::string geometry = ShellOutput(x11 + " xdotool getwindowgeometry --shell " + window);
    const int x = ShellValue(geometry, "X"), y = ShellValue(geometry, "Y");
    ASSERT_GE(x, 0);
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
        fs::create_directories(TESSALY_ARTIFACTS_DIR);
        ShellOutput(x11 + " import -silent -window " + window + " '" + std::string(TESSALY_ARTIFACTS_DIR) +
            "/program-English.png' 2>/dev/null");
    }

    // The program wrote nothing into its settings file.
    std::ifstream in(dir / "bin" / "DataCenter.ini", std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, ini);

    // The whole group: the program and its display server.
    kill(-child, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50 && waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(-child, SIGKILL);
    waitpid(child, &status, WNOHANG);
    fs::remove_all(dir);
}

} // namespace
