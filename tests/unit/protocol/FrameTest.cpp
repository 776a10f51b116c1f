#include <gtest/gtest.h>

#include <vector>

#include "linkservice/FramePrimitives.h"
#include "protocol/Frame.h"

using namespace protocol;
using Bytes = std::vector<uint8_t>;

namespace {

// The result is empty when BuildFrame refuses the input. An empty vector may pass a null pointer
// here, together with length 0.
Bytes Build(const Bytes& data, const char* id, uint8_t cls, uint8_t cmd)
{
    return BuildFrame(data.data(), static_cast<int>(data.size()), id, cls, cmd);
}

TEST(BuildFrame, WorkedExamples)
{
    struct Case {
        Bytes data;
        const char* id;
        uint8_t cls, cmd;
        Bytes expected;
    };
    // Bytes 3-4 hold 8 plus the data length, bytes 11-12 the data length itself. Both lengths and
    // the sum count the data before escaping: for 7E 7D they are 0x0A and 2, and the sum 0x2D7
    // leaves D7.
    const Case cases[] = {
        // Counter query: the sum of bytes 1-12 is 0x201, the low byte is kept.
        {{}, "12345678", 0xD0, 0x13,
         {0x7E, 0x00, 0x02, 0x00, 0x08, 0x12, 0x34, 0x56, 0x78, 0xD0, 0x13, 0x00, 0x00, 0x01, 0x7E}},
        // Heartbeat answer D0 01 {01}: 16 bytes.
        {{0x01}, "12345678", 0xD0, 0x01,
         {0x7E, 0x00, 0x02, 0x00, 0x09, 0x12, 0x34, 0x56, 0x78, 0xD0, 0x01, 0x00, 0x01, 0x01, 0xF2, 0x7E}},
        // Data bytes 7E and 7D leave escaped.
        {{0x7E, 0x7D}, "00000000", 0xD0, 0xFE,
         {0x7E, 0x00, 0x02, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0xD0, 0xFE, 0x00, 0x02, 0x7D, 0x01, 0x7D,
          0x02, 0xD7, 0x7E}},
        // An ID text that is not decimal gives zero ID bytes.
        {{}, "0000abcd", 0xD0, 0x24,
         {0x7E, 0x00, 0x02, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0xD0, 0x24, 0x00, 0x00, 0xFE, 0x7E}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Build(c.data, c.id, c.cls, c.cmd), c.expected) << int(c.cmd);
}

TEST(BuildFrame, EscapesAChecksumThatIsAFlagOrEscape)
{
    // Find data bytes whose frame sum is 0x7E, then 0x7D.
    for (uint8_t target : {uint8_t(0x7E), uint8_t(0x7D)}) {
        // The checksum is a plain sum, so a data byte raises it by its own value. With data 00 it
        // is 0xDA; for the target 0x7E the byte becomes 0xA4, as 0xDA + 0xA4 = 0x17E.
        const Bytes plain = Build({0x00}, "00000000", 0xD0, 0xFE);
        const uint8_t sum0 = plain[plain.size() - 2];
        const uint8_t d = static_cast<uint8_t>(target - sum0);
        // The data byte must not need an escape itself, or the frame would grow to 18 bytes and
        // the checksum would no longer start at index 14.
        ASSERT_NE(d, 0x7E);
        ASSERT_NE(d, 0x7D);
        const Bytes f = Build({d}, "00000000", 0xD0, 0xFE);
        ASSERT_EQ(f.size(), 17u);
        EXPECT_EQ(f[14], 0x7D);
        EXPECT_EQ(f[15], target == 0x7E ? 0x01 : 0x02);
        EXPECT_EQ(f[16], 0x7E);
    }
}

TEST(BuildFrame, RefusesWhatDoesNotFit)
{
    Bytes big(kMaxFrameData + 1, 0x11);
    EXPECT_TRUE(Build(big, "12345678", 0xD0, 0xFE).empty());
    Bytes max(kMaxFrameData, 0x7E);   // every data byte doubles
    const Bytes f = Build(max, "12345678", 0xD0, 0xFE);
    // The 15 bytes are the header, the sum and the closing flag; the limit applies to the data
    // before escaping.
    EXPECT_EQ(static_cast<int>(f.size()), 15 + 2 * kMaxFrameData);
    // A caller buffer too small for the escaped frame gets nothing rather than a cut frame.
    uint8_t out[20];
    // Unescaped, the frame would take 19 bytes and fit into the 20; with four doubled bytes it
    // takes 23.
    const Bytes data(4, 0x7E);
    EXPECT_EQ(BuildFrame(out, data.data(), 4, "12345678", 0xD0, 0xFE, sizeof out), 0);
    EXPECT_EQ(BuildFrame(out, data.data(), -1, "12345678", 0xD0, 0xFE, sizeof out), 0);
}

TEST(ParseFrame, RoundTripsBuiltFrames)
{
    for (const Bytes& data : {Bytes{}, Bytes{0x01, 0x7E, 0x7D, 0x00}, Bytes(700, 0x7D)}) {
        const Bytes f = Build(data, "12345678", 0x50, 0x20);
        uint8_t out[kParseDataBuffer];
        // A start value that no length can equal shows that the parser writes the length even for
        // empty data, where it must become 0.
        int n = -7;
        uint8_t cls = 0, cmd = 0;
        ASSERT_EQ(ParseFrame(f.data(), static_cast<int>(f.size()), out, &n, &cls, &cmd),
                  static_cast<int>(data.size()));
        EXPECT_EQ(n, static_cast<int>(data.size()));
        EXPECT_EQ(cls, 0x50);
        EXPECT_EQ(cmd, 0x20);
        EXPECT_EQ(Bytes(out, out + n), data);
    }
}

TEST(ParseFrame, RefusesMalformedSpans)
{
    // This frame has 17 bytes: data at 13 and 14, the sum 0x8D at 15, the flag at 16. Nothing in
    // it is escaped, so the indexes below hit the fields they are meant for.
    const Bytes good = Build({0x05, 0x06}, "12345678", 0x50, 0x10);
    auto with = [&](int index, uint8_t value) {
        Bytes b = good;
        b[static_cast<size_t>(index)] = value;
        return b;
    };
    Bytes version1 = with(2, 0x01);
    Bytes wrongSum = with(15, static_cast<uint8_t>(good[15] + 1));
    // The header and a closing flag, with no room for data or checksum.
    Bytes fourteen(good.begin(), good.begin() + 13);
    fourteen.push_back(0x7E);
    // The accepted rows matter as much as the refused ones: a stricter parser that compared the
    // checksum would break them. In the row that sets byte 12 to 3, the data would run over the
    // checksum byte.
    const struct {
        const char* what;
        Bytes span;
        int result;
    } cases[] = {
        {"good", good, 2},
        {"version 1 accepted", version1, 2},
        {"wrong checksum accepted", wrongSum, 2},
        {"14 bytes", fourteen, -1},
        {"byte 0 not a flag", with(0, 0x7F), -1},
        {"byte 1 not 0", with(1, 0x01), -1},
        {"version 3", with(2, 0x03), -1},
        {"no closing flag", with(static_cast<int>(good.size()) - 1, 0x00), -1},
        {"declared length above the size", with(4, 0xFF), -1},
        {"data length beyond the bytes present", with(12, 0x03), -1},
        {"data length far beyond", with(11, 0xFF), -1},
    };
    for (const auto& c : cases) {
        uint8_t out[kParseDataBuffer];
        int n = 0;
        uint8_t cls = 0, cmd = 0;
        EXPECT_EQ(ParseFrame(c.span.data(), static_cast<int>(c.span.size()), out, &n, &cls, &cmd), c.result)
            << c.what;
    }
}

TEST(ParseFrame, FourteenBytesAndOversizedSpans)
{
    // Its data length is 0, so no data is cut off; the checksum byte alone is absent, which puts
    // it one byte below the smallest built frame.
    Bytes fourteen = {0x7E, 0x00, 0x02, 0x00, 0x07, 0x12, 0x34, 0x56, 0x78, 0x50, 0x01, 0x00, 0x00, 0x7E};
    uint8_t out[kParseDataBuffer];
    int n = 0;
    uint8_t cls = 0, cmd = 0;
    EXPECT_EQ(ParseFrame(fourteen.data(), 14, out, &n, &cls, &cmd), -1);
    // A span longer than the work buffer is refused, not unescaped past it.
    Bytes huge(5000, 0x00);
    // The flags and the version are set so that the span does not fail on those bytes already.
    huge.front() = 0x7E;
    huge[2] = 0x02;
    huge.back() = 0x7E;
    EXPECT_EQ(ParseFrame(huge.data(), static_cast<int>(huge.size()), out, &n, &cls, &cmd), -1);
}

} // namespace

TEST(UnescapedByteAt, ReadsEachByteAsUnescapingTheWholeSpanGivesIt)
{
    const Bytes spans[] = {
        BuildFrame(Bytes{0x7E, 0x7D, 1, 2}.data(), 4, "12345678", 0x55, 0x7D),
        {0x7E, 0x7D, 0x01, 0x7D, 0x02, 0x7D, 0x03, 0x7D},  // escapes, a lone 7D, 7D at the end
        {0x7D, 0x7D, 0x01, 0x7E},
        {0x7E},
        {},
    };
    for (const Bytes& span : spans) {
        Bytes whole(span.size() + 1);
        whole.resize(static_cast<size_t>(UnescapeFrame(whole.data(), span.data(), static_cast<int>(span.size()))));
        const int n = static_cast<int>(span.size());
        for (int at = 0; at < static_cast<int>(whole.size()); ++at)
            EXPECT_EQ(UnescapedByteAt(span.data(), n, at), whole[static_cast<size_t>(at)]) << at;
        EXPECT_EQ(UnescapedByteAt(span.data(), n, static_cast<int>(whole.size())), -1);
        EXPECT_EQ(UnescapedByteAt(span.data(), n, -1), -1);
    }
}
