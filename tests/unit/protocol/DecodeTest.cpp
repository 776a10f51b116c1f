#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "protocol/Decode.h"
#include "protocol/RecordingDisplay.h"
#include "protocol/Text.h"

using namespace protocol;
using Bytes = std::vector<uint8_t>;

namespace {

// Each test gets its own display, while the globals outlive it and are therefore put back by hand.
class DecodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A change to TZ takes effect for the C library's local time functions once tzset has run,
        // so the two calls belong together.
        setenv("TZ", "UTC", 1);
        tzset();
        LanguageFlag = 0;
        QueryOpenFlag = 0;
        QueryDevice.Name("12345678");
        IoStateMap.clear();
    }
    void TearDown() override
    {
        LanguageFlag = 0;
        QueryOpenFlag = 0;
        QueryDevice.NameNone();
    }
    // The data in a heap block of exactly its size, so a read past it is caught.
    IoStateRecord Decode(const Bytes& d, int mode, const std::string& id = "12345678")
    {
        // Empty data still gets a block of one byte, while the length handed over stays 0.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[d.size() ? d.size() : 1]);
        std::copy(d.begin(), d.end(), exact.get());
        return DecodeIoState(display, id, exact.get(), static_cast<int>(d.size()), mode);
    }
    // A missing row gives an empty vector, so asking for a row that was never added does not read
    // past the list.
    std::vector<std::string> ReturnRow(size_t i = 0)
    {
        auto rows = display.Rows(ReportList::ReturnData);
        return i < rows.size() ? rows[i] : std::vector<std::string>{};
    }
    RecordingDisplay display;
};

// Builds a full-width row from its few filled cells. Digital channel n has its level in column 2n
// - 1 and its time in 2n; analog channel n has its value in 15 + 2n and its time in 16 + 2n.
// Digital 3 thus fills 5 and 6, analog 8 fills 31 and 32.
std::vector<std::string> EmptyRowWith(std::initializer_list<std::pair<int, std::string>> cells)
{
    std::vector<std::string> row(kIoRowColumns);
    row[0] = "12345678";
    for (const auto& [col, text] : cells)
        row[static_cast<size_t>(col)] = text;
    return row;
}

TEST_F(DecodeTest, DataReportRowsCarryTheLastSampleOfEachChannel)
{
    const struct {
        const char* what;
        Bytes data;
        std::vector<std::string> row;   // empty: no row
    } cases[] = {
        {"digital channel 3, high at 10 s then low at 20 s",
         {0x05, 0x01, 0x03, 0x02, 0x01, 0, 0, 0, 0x0A, 0x00, 0, 0, 0, 0x14, 0x00},
         EmptyRowWith({{5, "Low level"}, {6, "2000-01-01 00:00:20"}})},
        {"analog FF FF FF FF shows as -1",
         {0x01, 0x00, 0x01, 0x08, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x0E, 0x10},
         EmptyRowWith({{31, "-1"}, {32, "2000-01-01 01:00:00"}})},
        {"digital 1 and analog 2",
         {0x02, 0x01, 0x01, 0x01, 0x01, 0, 0, 0, 0x3C, 0x01, 0x02, 0x01, 0, 0, 0x01, 0x00, 0, 0, 0, 0x3C},
         EmptyRowWith({{1, "High level"}, {2, "2000-01-01 00:01:00"}, {19, "256"}, {20, "2000-01-01 00:01:00"}})},
        {"a group for channel 9 is skipped; the next is read from its count byte",
         {0x00, 0x02, 0x09, 0x02, 0x01, 0x01, 0, 0, 0, 0x05, 0x00},
         EmptyRowWith({{3, "High level"}, {4, "2000-01-01 00:00:05"}})},
        {"a count above 10 ends its group", {0x00, 0x02, 0x01, 0x0B, 0x02, 0x01, 0x00, 0, 0, 0, 0x07, 0x00},
         EmptyRowWith({{3, "Low level"}, {4, "2000-01-01 00:00:07"}})},
        {"nd = 0 and na = 0: no row", {0x05, 0x00, 0x00}, {}},
        {"channel 0 samples alone: a row without channel texts", {0x00, 0x01, 0x00, 0x01, 0x01, 0, 0, 0, 1, 0x00},
         EmptyRowWith({})},
        {"empty data: no row", {}, {}},
        {"analog 80 00 00 00 and the last device second",
         {0x00, 0x00, 0x01, 0x05, 0x01, 0x80, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         EmptyRowWith({{25, "-2147483648"}, {26, "2136-02-07 06:28:15"}})},
        {"a channel sent twice: the second group's last sample",
         {0x00, 0x02, 0x02, 0x03, 0x01, 0, 0, 0, 1, 0x00, 0, 0, 0, 2, 0x01, 0, 0, 0, 3, 0x02, 0x01, 0x00, 0, 0, 0, 4, 0x00},
         EmptyRowWith({{3, "Low level"}, {4, "2000-01-01 00:00:04"}})},
        // The report claims 10 samples and ends after the first: missing bytes read as 0.
        {"a report that ends early", {0x00, 0x01, 0x04, 0x0A, 0x01, 0, 0, 0},
         EmptyRowWith({{7, "Low level"}, {8, "2000-01-01 00:00:00"}})},
    };
    for (const auto& c : cases) {
        RecordingDisplay fresh;
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.data.size() + 1]);
        std::copy(c.data.begin(), c.data.end(), exact.get());
        DecodeIoState(fresh, "12345678", exact.get(), static_cast<int>(c.data.size()), kDataReportMode);
        const auto rows = fresh.Rows(ReportList::ReturnData);
        if (c.row.empty()) {
            EXPECT_TRUE(fresh.Lines().empty()) << c.what;
            continue;
        }
        ASSERT_EQ(rows.size(), 1u) << c.what;
        EXPECT_EQ(rows[0], c.row) << c.what;
        EXPECT_EQ(fresh.Lines().size(), 1u) << c.what;
        EXPECT_EQ(fresh.Lines()[0].rfind("AppendListRow|ReturnData|1000|", 0), 0u) << c.what;
    }

    // One record decoded into again and again, the cases forwards then backwards, holds
    // exactly what a fresh decode gives and shows the same calls.
    IoStateRecord reused;
    const auto same = [](const IoChannels& a, const IoChannels& b) {
        return a.groupCount == b.groupCount && a.marks == b.marks && a.counts == b.counts &&
               a.levelOrValue == b.levelOrValue && a.times == b.times;
    };
    const size_t n = std::size(cases);
    for (size_t k = 0; k < 2 * n; ++k) {
        const auto& c = cases[k < n ? k : 2 * n - 1 - k];
        RecordingDisplay fresh, again;
        const IoStateRecord want =
            DecodeIoState(fresh, "12345678", c.data.data(), static_cast<int>(c.data.size()), kDataReportMode);
        DecodeIoState(again, "12345678", c.data.data(), static_cast<int>(c.data.size()), kDataReportMode, reused);
        EXPECT_EQ(reused.id, want.id) << c.what;
        EXPECT_TRUE(same(reused.digital, want.digital)) << c.what;
        EXPECT_TRUE(same(reused.analog, want.analog)) << c.what;
        EXPECT_EQ(again.Lines(), fresh.Lines()) << c.what;
    }
}

TEST_F(DecodeTest, TimesAreLocalFromTwoThousand)
{
    // The device counts from local midnight: the shown time does not depend on the zone.
    for (const char* tz : {"UTC", "CST-8", "EST5EDT"}) {
        setenv("TZ", tz, 1);
        tzset();
        EXPECT_EQ(FormatDeviceTime(0), "2000-01-01 00:00:00") << tz;
        EXPECT_EQ(FormatDeviceTime(60), "2000-01-01 00:01:00") << tz;
        EXPECT_EQ(FormatDeviceTime(86400 * 31 + 3661), "2000-02-01 01:01:01") << tz;
    }
    // One instant, shown in UTC and then, after the zone changed, eight hours later.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FormatDeviceTime(8 * 3600), "2000-01-01 08:00:00");
    setenv("TZ", "CST-8", 1);
    tzset();
    EXPECT_EQ(FormatDeviceTime(16 * 3600), "2000-01-01 16:00:00");
    EXPECT_EQ(FormatUnixTime(0), "1970-01-01 08:00:00");
    setenv("TZ", "UTC", 1);
    tzset();
    for (const auto& [t, text] : std::vector<std::pair<int64_t, std::string>>{
             {-1, "1969-12-31 23:59:59"}, {-62167219201, "-1-12-31 23:59:59"}, {253402300800, "10000-01-01 00:00:00"}})
        EXPECT_EQ(FormatUnixTime(t), text) << t;
}

TEST_F(DecodeTest, ChannelQueryGoesToTheQueryDialogOnlyWhileItIsOpen)
{
    // One digital group: channel 2, one sample, high at 1 s, and no analog group.
    const Bytes answer = {0x00, 0x01, 0x02, 0x01, 0x01, 0, 0, 0, 0x01, 0x00};
    QueryOpenFlag = 1;
    Decode(answer, kChannelQueryMode);
    const auto lines = display.Lines();
    ASSERT_EQ(lines.size(), 3u);
    // The query list is emptied at 2000 rows, as the RTU list is for query answers.
    EXPECT_EQ(lines[0].rfind("AppendListRow|Query|2000|12345678|", 0), 0u);
    EXPECT_EQ(lines[1].rfind("AppendListRow|ReturnData|2000|12345678|", 0), 0u);
    // The expected line ends in backslashes and letters, not in a real line break.
    EXPECT_EQ(lines[2], "AddQueryLog|Query acquisition information return successful !! \\r\\n");

    // Closed, or open for another device: the RTU list alone.
    const struct {
        uint8_t open;
        const char* dialogFor;
    } notTaken[] = {{0, "12345678"}, {1, "87654321"}};
    // Each half of the condition fails once: the right device with the dialog closed, then an open
    // dialog for another device. An answer without samples then leaves no trace at all.
    for (const auto& c : notTaken) {
        QueryOpenFlag = c.open;
        QueryDevice.Name(c.dialogFor);
        display.ClearLines();
        Decode(answer, kChannelQueryMode);
        ASSERT_EQ(display.Lines().size(), 1u) << c.dialogFor;
        EXPECT_EQ(display.Lines()[0].rfind("AppendListRow|ReturnData|2000|", 0), 0u);
        display.ClearLines();
        Decode({0x00, 0x00, 0x00}, kChannelQueryMode);
        EXPECT_TRUE(display.Lines().empty()) << c.dialogFor;
    }
    QueryOpenFlag = 0;
    // The loop left the dialog on 87654321. Without this line the no-data text expected below
    // would not appear even with the dialog open.
    QueryDevice.Name("12345678");

    // Without samples: the no-data text while open, nothing while closed.
    display.ClearLines();
    Decode({0x00, 0x00, 0x00}, kChannelQueryMode);
    EXPECT_TRUE(display.Lines().empty());
    QueryOpenFlag = 1;
    LanguageFlag = 1;
    Decode({0x00, 0x00, 0x00}, kChannelQueryMode);
    EXPECT_EQ(display.Lines(), std::vector<std::string>{"AddQueryLog|查询采集信息返回成功! 无有效数据.....\\r\\n"});
}

TEST_F(DecodeTest, IoStateMapKeepsTheFirstAnswerOfEachDevice)
{
    Decode({0x00, 0x01, 0x01, 0x01, 0x01, 0, 0, 0, 0x01, 0x00}, kChannelQueryMode);
    // The second answer for the same device neither replaces the first nor is merged into it:
    // channel 2 keeps mark 0 below.
    Decode({0x00, 0x01, 0x02, 0x01, 0x00, 0, 0, 0, 0x02, 0x00}, kChannelQueryMode);
    Decode({0x00, 0x01, 0x03, 0x01, 0x00, 0, 0, 0, 0x02, 0x00}, kDataReportMode, "87654321");
    ASSERT_EQ(IoStateMap.size(), 1u);   // data reports are not kept
    const IoStateRecord& r = IoStateMap.at("12345678");
    // Marks are indexed by channel number and hold the character '1' for a channel with samples, 0
    // otherwise.
    EXPECT_EQ(r.digital.marks[1], '1');
    EXPECT_EQ(r.digital.marks[2], 0);
    EXPECT_EQ(r.digital.levelOrValue[1][0], "High level");
}

TEST_F(DecodeTest, ChineseTextsAreGbk)
{
    LanguageFlag = 1;
    Decode({0x05, 0x01, 0x03, 0x01, 0x01, 0, 0, 0, 0x0A, 0x00}, kDataReportMode);
    // Rows carry the raw GBK bytes, two for each of these characters; column 5 is the level of
    // channel 3.
    EXPECT_EQ(ReturnRow()[5], "\xB8\xDF\xB5\xE7\xC6\xBD");   // 高电平 in GBK
    EXPECT_EQ(GbkToUtf8(ReturnRow()[5]), "高电平");
}

TEST_F(DecodeTest, ReturnListLimitEmptiesBeforeTheAppend)
{
    const Bytes report = {0x00, 0x01, 0x01, 0x01, 0x01, 0, 0, 0, 0x01, 0x00};
    // Fills the list exactly to its limit without emptying it. The next report finds it full, so
    // the list is cleared first and ends with that one row.
    for (int i = 0; i < kReturnListLimitReport; ++i)
        Decode(report, kDataReportMode);
    EXPECT_EQ(display.Rows(ReportList::ReturnData).size(), 1000u);
    Decode(report, kDataReportMode);
    EXPECT_EQ(display.Rows(ReportList::ReturnData).size(), 1u);
}

TEST_F(DecodeTest, AlarmRows)
{
    // Byte 1 picks the kind: 0 digital, 1 analog, 2 counter, and 3 gives an empty text. Byte 2 is
    // the channel, named here for 1 and 8 but left blank for 0 and 9. A signed 4-byte value and a
    // 4-byte time follow, high byte first, so FF FF FF FE shows as -2. That makes 11 bytes: one
    // fewer adds nothing, and a trailing extra byte is ignored.
    const struct {
        Bytes data;
        std::vector<std::string> row;   // empty: nothing added
    } cases[] = {
        {{0x00, 0x01, 0x09, 0, 0, 0, 0x2A, 0, 0, 0, 0x3C},
         {"12345678", "Analog channel", "", "42", "2000-01-01 00:01:00"}},
        {{0x07, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 0x00},
         {"12345678", "Digital channel", "Channel 1", "-2", "2000-01-01 00:00:00"}},
        {{0x07, 0x02, 0x08, 0, 0, 0x01, 0x00, 0, 0, 0x0E, 0x10, 0xAA},
         {"12345678", "Counter", "Channel 8", "256", "2000-01-01 01:00:00"}},
        {{0x07, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}, {"12345678", "", "", "0", "2000-01-01 00:00:00"}},
        {{0x00, 0x01, 0x01, 0, 0, 0, 0x2A, 0, 0, 0}, {}},   // 10 bytes: too short
    };
    for (const auto& c : cases) {
        RecordingDisplay fresh;
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.data.size()]);
        std::copy(c.data.begin(), c.data.end(), exact.get());
        // The result tells whether a row was added, so it must be false exactly for the case with
        // an empty row.
        EXPECT_EQ(AddAlarmRow(fresh, "12345678", exact.get(), static_cast<int>(c.data.size())), !c.row.empty());
        const auto rows = fresh.Rows(ReportList::Alarm);
        if (c.row.empty()) {
            EXPECT_TRUE(rows.empty());
        } else {
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0], c.row);
            EXPECT_EQ(fresh.Lines()[0].rfind("AppendListRow|Alarm|2000|", 0), 0u);
        }
    }
    LanguageFlag = 1;
    RecordingDisplay zh;
    const Bytes d = {0x00, 0x00, 0x03, 0, 0, 0, 1, 0, 0, 0, 0};
    AddAlarmRow(zh, "12345678", d.data(), 11);
    EXPECT_EQ(GbkToUtf8(zh.Rows(ReportList::Alarm)[0][1]), "数字通道");
    EXPECT_EQ(GbkToUtf8(zh.Rows(ReportList::Alarm)[0][2]), "通道3");
}

TEST(CopyNulToBlank, TurnsZerosIntoBlanksWithinTheRoom)
{
    const uint8_t src[] = {'O', 0, 'K', 0};
    char dst[8];
    // Filled with x so that the string comparison fails unless the copy writes its own closing
    // zero.
    std::memset(dst, 'x', sizeof dst);
    // The result counts the copied characters without the closing zero.
    EXPECT_EQ(CopyNulToBlank(src, 4, dst, sizeof dst), 4);
    EXPECT_STREQ(dst, "O K ");
    // The destination bounds the copy, and the zero always fits.
    char small[3];
    // Three bytes of room leave two for characters, so K no longer fits.
    EXPECT_EQ(CopyNulToBlank(src, 4, small, sizeof small), 2);
    EXPECT_STREQ(small, "O ");
    // A negative length copies nothing but still writes the closing zero, clearing the earlier
    // text.
    EXPECT_EQ(CopyNulToBlank(src, -5, small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    // Without a destination the text is returned whole, with its trailing blank kept.
    EXPECT_EQ(CopyNulToBlank(src, 4), "O K ");
}

} // namespace
