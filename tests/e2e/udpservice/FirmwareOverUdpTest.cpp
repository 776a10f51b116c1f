// A whole firmware transfer over UDP: the engine's firmware server answers through the
// program's binding of libOndrova.so, within the UDP service's send allowance per address.
// The window is 64 blocks: a simulated device's socket holds a burst of that many even when
// its reader is slow (sanitizer builds); a burst of 127 through the allowance is tested in
// UdpServiceTest with a reader that has room for it.
#include "protocol/Display.h"
#include "protocol/Service.h"
#include "protocol/Transport.h"

#include "tests/fixtures/LoopbackPort.h"
#include "tests/sim/DeviceSim.h"
#include "tests/sim/FirmwareClient.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

namespace sim = tessaly::sim;

TEST(FirmwareOverUdp, AWholeTransferCompletesWithinTheSendAllowance)
{
    // The firmware server reads "<version>.bin" from the working directory.
    char dir[] = "/tmp/udp-firmware-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    sim::Bytes image(250 * 1024);   // nearly the whole allowance in four bursts, one byte in eight escaped
    std::mt19937 rng(7);
    for (auto& b : image)
        b = uint8_t(rng() % 8 == 0 ? 0x7E : rng());
    FILE* f = std::fopen("fw250.bin", "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);

    ASSERT_TRUE(protocol::BindUdpLibrary());   // libOndrova.so beside the test program
    protocol::TcpModeFlag.store(0);
    protocol::OfflineSeconds.store(3600);
    protocol::NullDisplay display;
    protocol::ServiceControl service(display, {[](int, int) {}, [](int) {}});
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        protocol::ListenPort.store(tessaly::fixtures::FreeLoopbackPort(SOCK_DGRAM));
        started = service.OnStartService();
    }
    ASSERT_TRUE(started);

    sim::DeviceSim device(0x12345678);
    ASSERT_TRUE(device.ConnectUdp(uint16_t(protocol::ListenPort.load())));   // the request is the login
    sim::FirmwareClient client(device);
    sim::FirmwareClient::Options options;
    options.versionName = "fw250";
    options.window = 64;
    const auto r = client.Run(options);
    EXPECT_TRUE(r.finished) << r.error;
    EXPECT_TRUE(r.checksumOk);
    EXPECT_EQ(r.image, image);
    EXPECT_EQ(r.window, 64);
    EXPECT_GE(r.bursts, 4);

    service.OnStopService();
    protocol::TcpModeFlag.store(1);
    protocol::UnbindUdpLibrary();
    std::remove("fw250.bin");
    ASSERT_EQ(chdir(previous), 0);
    rmdir(dir);
}

} // namespace
