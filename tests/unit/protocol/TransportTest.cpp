/*
 * Drives the transport's service calls against a UDP library that is absent, incomplete or
 * complete, and against the TCP service, with the global TcpModeFlag choosing the path. Binding
 * fills the process-wide UdpServiceApi table, whose entries stay null for what the library lacks,
 * so each test binds first, then sets the flag, then calls. Since table and flag outlive a test,
 * the fixture resets both afterwards.
 */
#include <gtest/gtest.h>


#include <string>
#include <vector>

#include "platform/sys/Library.h"
#include "platform/sys/MessageBox.h"
#include "protocol/Transport.h"
#include "tests/fixtures/LoopbackPort.h"

using namespace protocol;

namespace {

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Boxes are recorded as "text|caption" and answered with OK, so a failed bind can be
        // checked without anyone pressing a button.
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
            boxes.push_back(r.text + "|" + r.caption);
            return platform::IdOk;
        });
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it has to go before the fixture is destroyed.
        platform::SetMessageBoxHook({});
        UnbindUdpLibrary();
        TcpModeFlag = 1;
    }
    std::vector<std::string> boxes;
};

// The caller sets TcpModeFlag to 0 first. EXPECT rather than ASSERT lets the remaining calls run
// after one fails.
void ExpectEveryUdpCallFails()
{
    const uint8_t frame[15] = {0x7E};
    EXPECT_FALSE(ServiceStart(5000));
    EXPECT_FALSE(ServiceStop());
    EXPECT_EQ(SendToDevice(0x12345678, sizeof frame, frame), 0);
    ReceivedRecord rec;
    EXPECT_FALSE(ServiceGetNextData(rec));
    UdpModemInfo info;
    EXPECT_FALSE(UdpModemByPosition(0, info));
    ServiceCloseConnection(0x12345678);   // no such call over UDP: nothing happens
}

TEST_F(TransportTest, MissingUdpLibraryShowsTheBoxAndEveryUdpCallFails)
{
    EXPECT_FALSE(BindUdpLibraryAt("/nonexistent/dir/libOndrova.so"));
    EXPECT_EQ(boxes, std::vector<std::string>{"Ondrova.dll  Lost!|Error"});
    EXPECT_EQ(UdpServiceApi.start, nullptr);
    TcpModeFlag = 0;
    ExpectEveryUdpCallFails();
    EXPECT_EQ(ServiceModemCount(), 0);
}

TEST_F(TransportTest, RelativePathsAreNotSearched)
{
    EXPECT_FALSE(BindUdpLibraryAt("libOndrova.so"));
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(TransportTest, MissingFunctionsCountAsFailedCalls)
{
    ASSERT_TRUE(BindUdpLibraryAt(platform::ProgramDirectory() + "/partial/libOndrovaPartial.so"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(UdpServiceApi.getModemCount, nullptr);
    EXPECT_EQ(UdpServiceApi.sendData, nullptr);
    TcpModeFlag = 0;
    ExpectEveryUdpCallFails();               // its stop exists and refuses: still false
    EXPECT_EQ(ServiceModemCount(), 7);       // the one call it has goes through
}

TEST_F(TransportTest, BindsTheTwinBesideTheProgram)
{
    ASSERT_TRUE(BindUdpLibrary());
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(UdpServiceApi.start, nullptr);
    EXPECT_NE(UdpServiceApi.stop, nullptr);
    EXPECT_NE(UdpServiceApi.getNextData, nullptr);
    EXPECT_NE(UdpServiceApi.sendData, nullptr);
    EXPECT_NE(UdpServiceApi.getModemCount, nullptr);
    EXPECT_NE(UdpServiceApi.getModemByPosition, nullptr);
    EXPECT_NE(UdpServiceApi.getLastError, nullptr);
    // TCP mode does not touch the twin.
    TcpModeFlag = 1;
    // The count is 0 although the twin is bound: the flag decides, not the binding.
    EXPECT_EQ(ServiceModemCount(), 0);
}

#if !defined(TESSALY_NO_QUAYLINK)
TEST_F(TransportTest, TcpServiceWorksWithoutTheTwin)
{
    EXPECT_FALSE(BindUdpLibraryAt("/nonexistent/libOndrova.so"));
    TcpModeFlag = 1;
    bool started = false;
    // Another process can take the free port before the service binds it, hence up to five tries,
    // each with a new port. Port 5000 would be passed as 70536, whose low 16 bits are 5000 again.
    for (int attempt = 0; attempt < 5 && !started; ++attempt)
        started = ServiceStart(tessaly::fixtures::FreeLoopbackPort(SOCK_STREAM) | 0x10000);   // only the low 16 bits count
    ASSERT_TRUE(started);
    EXPECT_EQ(ServiceModemCount(), 0);
    ReceivedRecord rec;
    EXPECT_FALSE(ServiceGetNextData(rec));
    EXPECT_TRUE(ServiceStop());
}
#endif

} // namespace
