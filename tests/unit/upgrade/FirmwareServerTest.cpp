// The firmware upgrade server on its own: frames offered as the receive thread offers
// them, every frame it sends captured, every log line recorded. Firmware files live in a
// fresh working directory per test.
#include "protocol/FirmwareServer.h"
#include "protocol/RecordingDisplay.h"
#include "protocol/Text.h"
#include "tests/sim/DeviceFrames.h"
#include "tests/sim/FirmwareClient.h"
#include "tests/unit/upgrade/FirmwareFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <sys/time.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace protocol;
using tessaly::sim::Bytes;
using tessaly::sim::Frame;
using upgradetest::BytesReadSoFar;
using upgradetest::Image;
using upgradetest::Slice;
using upgradetest::Sum;
using upgradetest::WriteFile;

namespace {

struct Sent {
    uint32_t key;
    Bytes bytes;
};
std::vector<Sent> gSent;
int gAttempts = 0;             // sends tried, refused ones too
int gTaken = INT_MAX;          // sends the link takes before it refuses every further one

int CaptureSend(uint32_t key, uint16_t length, const uint8_t bytes[])
{
    ++gAttempts;
    if (gTaken <= 0)
        return 0;
    --gTaken;
    gSent.push_back({key, Bytes(bytes, bytes + length)});
    return 1;
}

class FirmwareServerTest : public ::testing::Test {
protected:
    static constexpr uint32_t kKeyA = 0x12345678;
    static constexpr uint32_t kKeyB = 0x87654321;

    void SetUp() override
    {
        ResetFirmwareServer();
        gSent.clear();
        gAttempts = 0;
        gTaken = INT_MAX;
        LanguageFlag = 0;
        UpgradeOpenFlag = 0;
        UpgradeDevice.Name(KeyToIdText(kKeyA));   // a dialog the test opens is A's
    }

    void TearDown() override
    {
        ResetFirmwareServer();
        UpgradeOpenFlag = 0;
        UpgradeDevice.NameNone();
        LanguageFlag = 0;
    }

    // Offers a frame the way the receive thread does for a record of device `key`.
    bool Offer(const Bytes& frame, uint32_t key = kKeyA)
    {
        const std::string id = KeyToIdText(key);
        const DeviceIdBcd bcd = IdTextToBcd(id);
        return HandleUpgradeFrame(frame.data(), int(frame.size()), id, key, bcd.data(), FindUpgradeSession(id), io_);
    }

    bool Request(const std::string& name, uint32_t offset, uint8_t window, uint32_t key = kKeyA)
    {
        return Offer(tessaly::sim::BuildUpgradeRequest(key, offset, window, name), key);
    }

    // Every frame sent since the last call, decoded, each checked to go to `key`.
    std::vector<Frame> TakeSent(uint32_t key = kKeyA)
    {
        std::vector<Frame> out;
        for (const auto& s : gSent) {
            EXPECT_EQ(s.key, key);
            auto f = tessaly::sim::DecodeFrame(s.bytes);
            EXPECT_TRUE(f && f->checksumOk) << tessaly::sim::ToHex(s.bytes);
            if (f)
                out.push_back(*f);
        }
        gSent.clear();
        return out;
    }

    // The one frame sent since the last call.
    Frame One(uint32_t key = kKeyA)
    {
        auto frames = TakeSent(key);
        EXPECT_EQ(frames.size(), 1u);
        return frames.empty() ? Frame{} : frames[0];
    }

    static int BlockIndex(const Frame& f) { return (f.data[0] << 8) | f.data[1]; }
    static Bytes BlockBytes(const Frame& f) { return Bytes(f.data.begin() + 2, f.data.end()); }

    // Checks a burst: DD 03 frames with consecutive indexes from `first`.
    static void ExpectBlocks(const std::vector<Frame>& frames, int first, int count)
    {
        ASSERT_EQ(int(frames.size()), count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(frames[i].cls, 0xDD);
            EXPECT_EQ(frames[i].cmd, 0x03);
            EXPECT_EQ(frames[i].version, 1);
            EXPECT_EQ(BlockIndex(frames[i]), first + i);
        }
    }

    std::vector<std::string> Logs(const std::string& prefix = "AddLog|") const
    {
        return display_.LinesStartingWith(prefix);
    }

    // Writes "<name>.bin" and has the device's request for it accepted.
    Bytes Accepted(const std::string& name, size_t size, uint8_t window, uint32_t seed = 1)
    {
        const Bytes image = Image(size, seed);
        WriteFile(name + ".bin", image);
        EXPECT_TRUE(Request(name, 0, window));
        const Frame r = One();
        EXPECT_EQ(r.cmd, 0x01);
        EXPECT_EQ(r.data.size(), 10u);
        return image;
    }

    upgradetest::WorkDir workDir_;
    RecordingDisplay display_;
    UpgradeIo io_{display_, CaptureSend};
};

using tessaly::sim::BuildBlockAck;
using tessaly::sim::BuildUpgradeFinished;
using tessaly::sim::BuildUpgradeReady;

TEST_F(FirmwareServerTest, ServesTheImageInBurstsWithTheChecksumAfterIt)
{
    struct Case {
        size_t size;
        uint8_t window;
        std::vector<size_t> blockSizes;  // of the first burst
    } cases[] = {
        {1500, 2, {1024, 477}},
        {2048, 4, {1024, 1024, 1, 0}},  // the checksum alone, then an empty block
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.size);
        ResetFirmwareServer();
        display_.ClearLines();
        const Bytes image = Image(k.size);
        WriteFile("fw100.bin", image);

        ASSERT_TRUE(Request("fw100", 0, k.window));
        const Frame response = One();
        EXPECT_EQ(response.cmd, 0x01);
        const uint32_t announced = uint32_t(k.size + 1);
        EXPECT_EQ(response.data, (Bytes{0x01, 0x00, 0x00, k.window, 0x04, 0x00, uint8_t(announced >> 24),
                                        uint8_t(announced >> 16), uint8_t(announced >> 8), uint8_t(announced)}));
        EXPECT_EQ(Logs(), std::vector<std::string>{"AddLog|***Received Upgrade Request From 12345678***\\r\\n"});

        ASSERT_TRUE(Offer(BuildUpgradeReady(kKeyA, 1)));
        const auto blocks = TakeSent();
        ExpectBlocks(blocks, 0, int(k.blockSizes.size()));
        Bytes carried;
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(BlockBytes(blocks[i]).size(), k.blockSizes[i]);
            const Bytes b = BlockBytes(blocks[i]);
            carried.insert(carried.end(), b.begin(), b.end());
        }
        ASSERT_EQ(carried.size(), k.size + 1);
        EXPECT_EQ(Slice(carried, 0, k.size), image);
        EXPECT_EQ(carried.back(), Sum(image));
        EXPECT_EQ(FindUpgradeSession("12345678")->percent, 100);
        EXPECT_EQ(Logs().back(), "AddLog|***Device ID:12345678 Upgrade Ready***");
    }
}

TEST_F(FirmwareServerTest, TheLastFullBlockIsFollowedByTheChecksumAlone)
{
    const Bytes image = Accepted("one", 1024, 1);
    ASSERT_TRUE(Offer(BuildUpgradeReady(kKeyA, 7)));
    auto first = TakeSent();
    ExpectBlocks(first, 0, 1);
    EXPECT_EQ(BlockBytes(first[0]), image);
    ASSERT_TRUE(Offer(BuildBlockAck(kKeyA, 1, 0)));
    auto second = TakeSent();
    ExpectBlocks(second, 1, 1);
    EXPECT_EQ(BlockBytes(second[0]), Bytes{Sum(image)});
    EXPECT_EQ(Logs().back(), "AddLog|Device ID:12345678 has upgraded 100%");
    // Asked beyond that, a block carries no bytes.
    ASSERT_TRUE(Offer(BuildBlockAck(kKeyA, 1, 1)));
    auto third = TakeSent();
    ExpectBlocks(third, 2, 1);
    EXPECT_TRUE(BlockBytes(third[0]).empty());
}

TEST_F(FirmwareServerTest, StartOffsets)
{
    const Bytes image = Image(2048);
    WriteFile("two.bin", image);
    WriteFile("one.bin", Image(1024));
    struct Case {
        const char* name;
        uint32_t offset;
        uint8_t status;
    } cases[] = {
        {"two", 1000, 4},
        {"two", 2048, 4},
        {"one", 1024, 4},
        {"two", 0xFFFFFC00u, 4},
        {"two", 1024, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.offset);
        ASSERT_TRUE(Request(k.name, k.offset, 1));
        const Frame r = One();
        EXPECT_EQ(r.data[0], k.status);
        EXPECT_EQ(r.data.size(), k.status == 1 ? 10u : 1u);
    }
    // From 1024 the transfer carries the second half, then the whole file's checksum.
    ASSERT_TRUE(Offer(BuildUpgradeReady(kKeyA, 1)));
    auto b0 = TakeSent();
    ExpectBlocks(b0, 0, 1);
    EXPECT_EQ(BlockBytes(b0[0]), Slice(image, 1024, 1024));
    ASSERT_TRUE(Offer(BuildBlockAck(kKeyA, 1, 0)));
    auto b1 = TakeSent();
    ExpectBlocks(b1, 1, 1);
    EXPECT_EQ(BlockBytes(b1[0]), Bytes{Sum(image)});
    // Status 4 is not logged.
    for (const auto& line : Logs())
        EXPECT_EQ(line.find("Can not find"), std::string::npos);
}

TEST_F(FirmwareServerTest, AcksMoveTheWindowOrStop)
{
    const Bytes image = Accepted("big", 10000, 4);
    ASSERT_TRUE(Offer(BuildUpgradeReady(kKeyA, 1)));
    ExpectBlocks(TakeSent(), 0, 4);

    ASSERT_TRUE(Offer(BuildBlockAck(kKeyA, 1, 0)));
    const auto next = TakeSent();
    ExpectBlocks(next, 4, 4);
    EXPECT_EQ(BlockBytes(next[0]), Slice(image, 4096, 1024));
    EXPECT_EQ(Logs().back(), "AddLog|Device ID:12345678 has upgraded 30%");  // 3072 of 10000 at the last read

    ASSERT_TRUE(Offer(BuildBlockAck(kKeyA, 4, 2)));
    const auto again = TakeSent();
    ExpectBlocks(again, 2, 4);
    EXPECT_EQ(BlockBytes(again[0]), Slice(image, 2048, 1024));

    const struct {
        uint8_t status;
        uint8_t stop;
    } stops[] = {{3, 1}, {2, 2}, {7, 3}, {0, 3}, {0xFF, 3}};
    for (const auto& s : stops) {
        SCOPED_TRACE(int(s.status));
        const size_t lines = display_.Lines().size();
        ASSERT_TRUE(Offer(BuildBlockAck(kKeyA, s.status, 5)));
        const Frame f = One();
        EXPECT_EQ(f.cmd, 0x05);
        EXPECT_EQ(f.data, Bytes{s.stop});
        EXPECT_EQ(f.key, kKeyA);
        EXPECT_EQ(display_.Lines().size(), lines);
    }

    // A device without a session: acks 1 and 4 do nothing, but are still handled.
    ASSERT_TRUE(Offer(BuildBlockAck(kKeyB, 1, 0), kKeyB));
    ASSERT_TRUE(Offer(BuildBlockAck(kKeyB, 4, 0), kKeyB));
    EXPECT_TRUE(TakeSent(kKeyB).empty());
}

TEST_F(FirmwareServerTest, AcksSendOnlyWhatTheirWindowLacks)
{
    // 40 blocks of file and the checksum alone as block 40; window 4. The dialog is open:
    // an ack that sends blocks writes its progress to both logs, any other writes nothing.
    UpgradeOpenFlag = 1;
    const Bytes image = Accepted("fw", 40 * 1024, 4);
    ASSERT_TRUE(Offer(BuildUpgradeReady(kKeyA, 1)));
    ExpectBlocks(TakeSent(), 0, 4);
    const auto progressLines = [&] {
        const auto lines = display_.Lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find(" has upgraded ") != std::string::npos; });
    };
    const struct {
        uint8_t status;
        uint16_t block;
        int first, count;  // the blocks it sends
    } steps[] = {
        {1, 0, 4, 4},
        {1, 0, 0, 0},    // repeated: the window has gone out already
        {1, 4, 8, 4},
        {4, 8, 8, 4},    // the burst again
        {4, 8, 0, 0},    // once
        {4, 4, 0, 0},    // below the end of the last resent burst
        {1, 8, 12, 4},
        {4, 10, 0, 0},   // inside the last resent burst
        {4, 13, 13, 4},  // from inside a burst: what came after it counts as lost too
        {1, 13, 17, 4},
        {1, 14, 21, 1},  // its window overlaps what has gone out: only the rest
        {1, 30, 34, 4},  // ahead of what has gone out: the window it asks for
        {1, 30, 0, 0},
        {1, 36, 40, 4},  // the checksum alone, then empty blocks
    };
    for (const auto& k : steps) {
        SCOPED_TRACE(std::to_string(k.status) + ", " + std::to_string(k.block));
        const auto linesBefore = display_.Lines().size();
        const auto progressBefore = progressLines();
        ASSERT_TRUE(Offer(BuildBlockAck(kKeyA, k.status, k.block)));
        const auto sent = TakeSent();
        ExpectBlocks(sent, k.first, k.count);
        const bool logged = k.status == 1 && k.count > 0;
        EXPECT_EQ(progressLines() - progressBefore, logged ? 2 : 0);
        EXPECT_EQ(display_.Lines().size() - linesBefore, logged ? 2u : 0u);
        for (const auto& f : sent) {
            const int i = BlockIndex(f);
            EXPECT_EQ(BlockBytes(f), i < 40 ? Slice(image, size_t(i) * 1024, 1024)
                                            : i == 40 ? Bytes{Sum(image)} : Bytes{});
        }
    }
    // Ready starts the transfer afresh.
    ASSERT_TRUE(Offer(BuildUpgradeReady(kKeyA, 1)));
    ExpectBlocks(TakeSent(), 0, 4);
    ASSERT_TRUE(Offer(BuildBlockAck(kKeyA, 1, 0)));
    ExpectBlocks(TakeSent(), 4, 4);
    ASSERT_TRUE(Offer(BuildBlockAck(kKeyA, 4, 4)));
    ExpectBlocks(TakeSent(), 4, 4);
    // So does an accepted request, Ready or not.
    ASSERT_TRUE(Request("fw", 0, 4));
    EXPECT_EQ(One().data[0], 1);
    ASSERT_TRUE(Offer(BuildBlockAck(kKeyA, 4, 0)));
    ExpectBlocks(TakeSent(), 0, 4);
    ASSERT_TRUE(Offer(BuildBlockAck(kKeyA, 1, 0)));
    ExpectBlocks(TakeSent(), 4, 4);
}

TEST_F(FirmwareServerTest, ABurstEndsAtTheFirstRefusedSend)
{
    Accepted("fw", 40 * 1024, 8);
    // The device stops reading: its backlog takes three blocks.
    gTaken = 3;
    gAttempts = 0;
    ASSERT_TRUE(Offer(BuildUpgradeReady(kKeyA, 1)));
    ExpectBlocks(TakeSent(), 0, 3);
    EXPECT_EQ(gAttempts, 4);
    // While it reads nothing, an ack costs one refused block, whatever it asks.
    const struct {
        uint8_t status;
        uint16_t block;
    } refused[] = {{1, 0}, {1, 0}, {4, 3}, {4, 3}, {1, 8}};
    const size_t lines = display_.Lines().size();
    for (const auto& k : refused) {
        gAttempts = 0;
        ASSERT_TRUE(Offer(BuildBlockAck(kKeyA, k.status, k.block)));
        EXPECT_EQ(gAttempts, 1);
    }
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_EQ(display_.Lines().size(), lines) << "an ack that sent nothing logs nothing";
    // Reading again, it asks for what it lacks: a resend that sent nothing may be asked again.
    gTaken = INT_MAX;
    ASSERT_TRUE(Offer(BuildBlockAck(kKeyA, 4, 3)));
    ExpectBlocks(TakeSent(), 3, 8);
    ASSERT_TRUE(Offer(BuildBlockAck(kKeyA, 1, 3)));
    ExpectBlocks(TakeSent(), 11, 8);
    EXPECT_EQ(Logs().back(), "AddLog|Device ID:12345678 has upgraded 25%");  // 10240 of 40960 before the burst
}

TEST_F(FirmwareServerTest, ARequestReadsTheFileOnlyWhenItChanged)
{
    const Bytes image = Image(4u << 20);
    WriteFile("big.bin", image);
    const long long r0 = BytesReadSoFar();
    if (r0 < 0)
        GTEST_SKIP() << "the system does not count the bytes a process reads";

    // Refused requests read nothing of it, the first ones too.
    for (const uint32_t offset : {1000u, 4u << 20, 0xFFFFFC00u}) {
        ASSERT_TRUE(Request("big", offset, 4));
        EXPECT_EQ(One().data, Bytes{0x04});
    }
    const long long r1 = BytesReadSoFar();
    EXPECT_LT(r1 - r0, kUpgradeBlockBytes);

    // The first accepted one sums the file; later ones, accepted or not, read none of it.
    ASSERT_TRUE(Request("big", 0, 4));
    EXPECT_EQ(One().data[0], 1);
    const long long r2 = BytesReadSoFar();
    EXPECT_GE(r2 - r1, static_cast<long long>(image.size()));
    for (int i = 0; i < 50; ++i) {
        const uint32_t key = i % 2 ? kKeyA : kKeyB;
        for (const uint32_t offset : {0u, 1000u, 2048u}) {
            ASSERT_TRUE(Request("big", offset, 4, key));
            EXPECT_EQ(One(key).data[0], offset == 1000 ? 4 : 1);
        }
    }
    const long long r3 = BytesReadSoFar();
    EXPECT_LT(r3 - r2, kUpgradeBlockBytes);
    EXPECT_EQ(FindUpgradeSession("12345678")->checksum, Sum(image));

    // A block costs its own bytes.
    ASSERT_TRUE(Offer(BuildUpgradeReady(kKeyA, 1)));
    const auto blocks = TakeSent();
    ExpectBlocks(blocks, 0, 4);
    EXPECT_EQ(BlockBytes(blocks[0]), Slice(image, 2048, 1024));
    EXPECT_LE(BytesReadSoFar() - r3, 4 * kUpgradeBlockBytes + kUpgradeBlockBytes);
}

TEST_F(FirmwareServerTest, AFileRewrittenInPlaceIsSummedAgain)
{
    const Bytes first = Image(5000, 1);
    Bytes sameSize = first;
    sameSize[10] ^= 0x5A;
    sameSize[4000] ^= 0x01;
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"grown", Image(9000, 2)},
        {"shrunk", Image(1500, 3)},
        {"same size, other bytes", sameSize},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ResetFirmwareServer();
        WriteFile("fw.bin", first);
        ASSERT_TRUE(Request("fw", 0, 1));
        EXPECT_EQ(One().data[0], 1);
        EXPECT_EQ(FindUpgradeSession("12345678")->checksum, Sum(first));

        // Rewritten through the same file (the server's handle stays on it), with a
        // modification time of its own whatever the clock's grain.
        WriteFile("fw.bin", k.bytes);
        const timeval later[2] = {{2000000000, 0}, {2000000000, 0}};
        ASSERT_EQ(::utimes("fw.bin", later), 0);

        ASSERT_TRUE(Request("fw", 0, 8));
        const Frame r = One();
        ASSERT_EQ(r.data.size(), 10u);
        const uint32_t announced = (uint32_t(r.data[6]) << 24) | (uint32_t(r.data[7]) << 16) |
                                   (uint32_t(r.data[8]) << 8) | r.data[9];
        EXPECT_EQ(announced, k.bytes.size() + 1);
        EXPECT_EQ(FindUpgradeSession("12345678")->checksum, Sum(k.bytes));
        EXPECT_EQ(FirmwareFileMap.size(), 1u);
    }
}

TEST_F(FirmwareServerTest, AMissingFileIsAnsweredAndTheSessionKeptIdle)
{
    UpgradeOpenFlag = 1;
    ASSERT_TRUE(Request("absent", 0, 2));
    EXPECT_EQ(One().data, Bytes{0x03});
    EXPECT_EQ(Logs(), (std::vector<std::string>{"AddLog|***Received Upgrade Request From 12345678***\\r\\n",
                                                "AddLog|Can not find the Device ID:12345678 's Upgrade File!!\\r\\n"}));
    // The dialog's log gets the request line, not the main-log-only line.
    EXPECT_EQ(Logs("AppendUpgradeLog|"),
              std::vector<std::string>{"AppendUpgradeLog|***Received Upgrade Request From 12345678***\\r\\n"});
    ASSERT_NE(FindUpgradeSession("12345678"), nullptr);
    EXPECT_EQ(FindUpgradeSession("12345678")->window, 0);

    ASSERT_TRUE(Offer(BuildUpgradeReady(kKeyA, 1)));
    EXPECT_TRUE(TakeSent().empty());

    // Window 0: stopped at once, and no session for a new device.
    ASSERT_TRUE(Request("absent", 0, 0, kKeyB));
    const Frame stop = One(kKeyB);
    EXPECT_EQ(stop.cmd, 0x05);
    EXPECT_EQ(stop.data, Bytes{0x03});
    EXPECT_EQ(stop.key, kKeyB);
    EXPECT_EQ(FindUpgradeSession("87654321"), nullptr);
    EXPECT_EQ(Logs().back(), "AddLog|Send StopUpdate to Device ID:87654321 ");
    // The dialog is A's: B's line stays out of it.
    EXPECT_EQ(Logs("AppendUpgradeLog|").back(), "AppendUpgradeLog|***Device ID:12345678 Upgrade Ready***");
}

TEST_F(FirmwareServerTest, ARefusedRequestLeavesTheSessionAsItWas)
{
    const Bytes a = Accepted("a", 1500, 2);
    WriteFile("b.bin", Image(4096, 2));
    const UpgradeSession before = *FindUpgradeSession("12345678");

    ASSERT_TRUE(Request("b", 1000, 4));  // bad offset into another file
    EXPECT_EQ(One().data, Bytes{0x04});
    ASSERT_TRUE(Request("gone", 0, 4));  // missing file: not logged, the device has a session
    EXPECT_EQ(One().data, Bytes{0x03});
    for (const auto& line : Logs())
        EXPECT_EQ(line.find("Can not find"), std::string::npos);

    const UpgradeSession after = *FindUpgradeSession("12345678");
    EXPECT_EQ(after.file, before.file);
    EXPECT_EQ(after.checksum, before.checksum);
    EXPECT_EQ(after.fileSize, 1500u);
    EXPECT_EQ(after.window, 2);

    ASSERT_TRUE(Offer(BuildUpgradeReady(kKeyA, 1)));
    const auto blocks = TakeSent();
    ExpectBlocks(blocks, 0, 2);
    EXPECT_EQ(BlockBytes(blocks[1]).back(), Sum(a));
}

TEST_F(FirmwareServerTest, OnlyPlainNamesOfRegularFilesAreOpened)
{
    std::filesystem::create_directory("sub");
    WriteFile("sub/x.bin", Image(100));
    WriteFile("\x01x.bin", Image(100));
    WriteFile("x\x7f.bin", Image(100));
    std::filesystem::create_directory("dir.bin");
    ASSERT_EQ(mkfifo("pipe.bin", 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", "zero.bin"), 0);

    const char* names[] = {"sub/x", "sub\\x", "c:x", "../sub/x", "", "   ", "\x01x", "x\x7f", "dir", "pipe", "zero"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Request(name, 0, 1));
        EXPECT_EQ(One().data, Bytes{0x03});
    }
    EXPECT_TRUE(FirmwareFileMap.empty());

    // A name is cut at its first blank.
    WriteFile("fw1.bin", Image(300));
    ASSERT_TRUE(Request("fw1 2026-01-05", 0, 1));
    EXPECT_EQ(One().data[0], 1);
    EXPECT_EQ(FirmwareFileMap.count("fw1"), 1u);
}

TEST_F(FirmwareServerTest, OffsetsAndPercentagesBeyond32Bits)
{
    // A sparse 50 MiB image resumed at 45 MiB: offset x 100 does not fit 32 bits.
    constexpr uint32_t kSize = 50u << 20;
    constexpr uint32_t kStart = 45u << 20;
    {
        const int fd = ::open("huge.bin", O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        const uint8_t mark[4] = {0x7E, 1, 2, 3};
        ASSERT_EQ(::pwrite(fd, mark, 4, kStart), 4);
        ::close(fd);
    }
    ASSERT_TRUE(Request("huge", kStart, 1));
    const Frame r = One();
    EXPECT_EQ(r.data[0], 1);
    EXPECT_EQ(FindUpgradeSession("12345678")->percent, 90);
    EXPECT_EQ(FindUpgradeSession("12345678")->checksum, uint8_t(0x7E + 1 + 2 + 3));

    ASSERT_TRUE(Offer(BuildUpgradeReady(kKeyA, 1)));
    const auto b = TakeSent();
    ExpectBlocks(b, 0, 1);
    EXPECT_EQ(Slice(BlockBytes(b[0]), 0, 4), (Bytes{0x7E, 1, 2, 3}));
    ASSERT_TRUE(Offer(BuildBlockAck(kKeyA, 1, 0)));
    EXPECT_EQ(Logs().back(), "AddLog|Device ID:12345678 has upgraded 90%");
}

TEST_F(FirmwareServerTest, AnImageThatShrankIsNotSentShort)
{
    Accepted("fw", 1500, 2);
    ASSERT_EQ(::truncate("fw.bin", 100), 0);
    ASSERT_TRUE(Offer(BuildUpgradeReady(kKeyA, 1)));
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(FirmwareServerTest, TwoDevicesShareOneOpenFile)
{
    const Bytes image = Image(3000);
    WriteFile("shared.bin", image);
    ASSERT_TRUE(Request("shared", 0, 1, kKeyA));
    ASSERT_TRUE(Request("shared", 1024, 1, kKeyB));
    gSent.clear();
    EXPECT_EQ(FirmwareFileMap.size(), 1u);
    EXPECT_EQ(FindUpgradeSession("12345678")->file, FindUpgradeSession("87654321")->file);

    // Interleaved: each device gets its own part of the file.
    ASSERT_TRUE(Offer(BuildUpgradeReady(kKeyA, 1), kKeyA));
    const auto a0 = TakeSent(kKeyA);
    ASSERT_TRUE(Offer(BuildUpgradeReady(kKeyB, 1), kKeyB));
    const auto b0 = TakeSent(kKeyB);
    ASSERT_TRUE(Offer(BuildBlockAck(kKeyA, 1, 0), kKeyA));
    const auto a1 = TakeSent(kKeyA);
    ASSERT_TRUE(Offer(BuildBlockAck(kKeyB, 1, 0), kKeyB));
    const auto b1 = TakeSent(kKeyB);
    ASSERT_EQ(a0.size() + a1.size() + b0.size() + b1.size(), 4u);
    EXPECT_EQ(BlockBytes(a0[0]), Slice(image, 0, 1024));
    EXPECT_EQ(BlockBytes(b0[0]), Slice(image, 1024, 1024));
    EXPECT_EQ(BlockBytes(a1[0]), Slice(image, 1024, 1024));
    Bytes tail = Slice(image, 2048, 952);
    tail.push_back(Sum(image));
    EXPECT_EQ(BlockBytes(b1[0]), tail);
    EXPECT_EQ(b1[0].key, kKeyB);
}

TEST_F(FirmwareServerTest, OtherFramesGoOnToTheGeneralDispatch)
{
    const Bytes request = tessaly::sim::BuildUpgradeRequest(kKeyA, 0, 1, "fw");
    Bytes badSum = request;
    badSum[badSum.size() - 2] ^= 0x40;
    const Bytes frames[] = {
        tessaly::sim::BuildHeartbeat(kKeyA),
        tessaly::sim::BuildFrameBytes(kKeyA, 0x55, 0xFF, {0x01}, 1),
        BuildUpgradeReady(kKeyA, 0xFF),
        badSum,
        tessaly::sim::BuildUpgradeRequest(kKeyA, 0, 1, "fw", 47),
        Bytes{0x7E, 0x7E},
        Bytes{0x7E, 0x00, 0x01, 0x7E},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(tessaly::sim::ToHex(f));
        EXPECT_FALSE(Offer(f));
    }
    EXPECT_TRUE(gSent.empty());
    EXPECT_TRUE(display_.Lines().empty());
}

TEST_F(FirmwareServerTest, FinishedAndNotReadyAreLoggedInBothLanguages)
{
    Accepted("fw", 500, 1);

    LanguageFlag = 1;
    UpgradeOpenFlag = 1;
    ASSERT_TRUE(Offer(BuildUpgradeReady(kKeyA, 0)));
    const Frame stop = One();
    EXPECT_EQ(stop.cmd, 0x05);
    EXPECT_EQ(stop.data, Bytes{0x03});
    ASSERT_TRUE(Offer(BuildUpgradeFinished(kKeyA)));
    EXPECT_TRUE(TakeSent().empty());
    const std::vector<std::string> zh = {"***设备12345678升级Ready***", "\\r\\n***设备12345678升级结束***\\r\\n"};
    const auto main = Logs();
    ASSERT_GE(main.size(), 2u);
    EXPECT_EQ(main[main.size() - 2], "AddLog|" + zh[0]);
    EXPECT_EQ(main.back(), "AddLog|" + zh[1]);
    EXPECT_EQ(Logs("AppendUpgradeLog|"),
              (std::vector<std::string>{"AppendUpgradeLog|" + zh[0], "AppendUpgradeLog|" + zh[1]}));
    // The session ends with the transfer; the open file stays.
    EXPECT_EQ(FindUpgradeSession("12345678"), nullptr);
    EXPECT_EQ(FirmwareFileMap.size(), 1u);
}

} // namespace
