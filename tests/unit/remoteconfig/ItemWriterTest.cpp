// The configuration item writer: the conversions, the family table, every family's log
// line and AT text, and the writer's answers to the device (confirmed, refused, silent),
// all in virtual time.
#include "remoteconfig/ConfigItemWriter.h"
#include "tests/unit/remoteconfig/WorkerFixture.h"

#include <climits>
#include <set>

using remoteconfig::DecimalConversion;
using remoteconfig::PrefixedConversion;
using rctest::Device;

namespace {

// Both conversions skip leading blanks, accept a sign, stop at the first character that does not
// fit and give 0 when no digit was read. Values out of range stick at the limit of the result type
// instead of wrapping around.
TEST(ItemConversion, DecimalAndPrefixedReadingsSaturate)
{
    const struct {
        const char* text;
        // Base ten only: "010" is 10, and "0x1388" stops at the x and gives 0.
        int32_t decimal;
        // The prefix picks the base: 0x is hexadecimal and a leading 0 is octal, so "010" is 8 and
        // "08" stops at the 8 and gives 0. A minus negates modulo 2^32: "-5" becomes 4294967296 -
        // 5 = 4294967291. A magnitude above 32 bits gives 4294967295 with either sign.
        uint32_t prefixed;
    } cases[] = {
        {"", 0, 0},
        {"abc", 0, 0},
        {"12x", 12, 12},
        {" \t42", 42, 42},
        {"+7", 7, 7},
        {"-5", -5, 4294967291u},
        {"0x1388", 0, 5000},
        {"0X1f", 0, 31},
        {"0x", 0, 0},
        {"0xg", 0, 0},
        {"010", 10, 8},
        {"08", 8, 0},
        {"-0x10", 0, 4294967280u},
        {"2147483647", INT_MAX, 2147483647u},
        {"2147483648", INT_MAX, 2147483648u},
        {"-2147483649", INT_MIN, 2147483647u},
        {"4294967295", INT_MAX, 4294967295u},
        {"4294967296", INT_MAX, 4294967295u},
        {"-99999999999", INT_MIN, 4294967295u},
        {"0x100000000", 0, 4294967295u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecimalConversion(c.text), c.decimal) << '"' << c.text << '"';
        EXPECT_EQ(PrefixedConversion(c.text), c.prefixed) << '"' << c.text << '"';
    }
}

TEST(ItemFamilies, SixtySevenFamiliesCover346ItemsBetween4And422)
{
    const auto families = remoteconfig::ItemFamilies();
    EXPECT_EQ(families.size(), 67u);
    // Starting from 3 lets the first family begin at item 4. Because each family must start after
    // the previous one ended, the ranges are ascending and disjoint, and the sum of their lengths
    // counts no item twice.
    int items = 0, previousLast = 3;
    for (const auto& f : families) {
        EXPECT_GT(f.first, previousLast);
        EXPECT_LE(f.first, f.last);
        previousLast = f.last;
        // Both ends belong to the family: 98 to 105 is 105 - 98 + 1 = 8 items.
        items += f.last - f.first + 1;
        // A family with an index gives 1 for its first item.
        if (f.indexBase != remoteconfig::kNoIndex) {
            // The number in the command is the item less indexBase: with a base of 97, item 98
            // gives 1 and item 105 gives 8.
            EXPECT_EQ(f.first - f.indexBase, 1) << f.first;
        }
    }
    EXPECT_EQ(items, 346);
    int without = 0;
    // Each item without a family adds 1. From 4 to 422 there are 419 items, and 419 - 346 leaves
    // 73: 17 to 82 (66), 85 to 89 (5) and 96 to 97 (2).
    for (int item = 4; item <= 422; ++item)
        without += remoteconfig::FindItemFamily(item) == nullptr;
    EXPECT_EQ(without, 73);
    // The ends of the three gaps, both sides of the covered range and values far outside it: the
    // lookup has to answer null for these, a negative item included.
    for (int item : {-1, 0, 3, 17, 82, 85, 89, 96, 97, 423, 424, 425, 100000})
        EXPECT_EQ(remoteconfig::FindItemFamily(item), nullptr) << item;
}

// The session, table, device, window and clock used below come from the base fixture; this class
// only shortens the call under test.
class ItemWriter : public rctest::WorkerTest {
protected:
    // Gives 0 when the device confirmed the item and 1 when the value was refused, the device
    // answered ERROR or no answer came.
    int Write(const char* value, int item) { return remoteconfig::SetConfigItem(session, value, item); }
};

// One item of every family: the log line (always CR LF, the value text itself) and the AT
// text the device receives (converted value, the command's own line end).
TEST_F(ItemWriter, EveryFamilyLogsItsLineAndSendsItsCommand)
{
    const struct {
        int item;
        const char* value;
        // Kept apart from the AT text because the two can differ: item 10 logs 0x10 but sends 16,
        // and item 83 logs its command in lower case but sends it in capitals.
        const char* log;
        // Items 93 to 95 and 419 to 422 end in a bare CR here, the others in CR LF. Numbers go out
        // unsigned, so "-1" for item 249 is sent as 4294967295.
        const char* at;
    } cases[] = {
        {4, "2", "at+svrcnt=2\r\n", "at+svrcnt=2\r\n"},
        {5, "10.0.0.1", "at+ipad=10.0.0.1\r\n", "at+ipad=10.0.0.1\r\n"},
        {9, "10.0.0.5", "at+ipad4=10.0.0.5\r\n", "at+ipad4=10.0.0.5\r\n"},
        {10, "0x10", "at+port=0x10\r\n", "at+port=16\r\n"},
        {14, "0x10", "at+port4=0x10\r\n", "at+port4=16\r\n"},
        {15, "10.0.0.9", "at+ipsec=10.0.0.9\r\n", "at+ipsec=10.0.0.9\r\n"},
        {16, "0x10", "at+ptsec=0x10\r\n", "at+ptsec=16\r\n"},
        {83, "2", "at+mbmode=2\r\n", "AT+MBMODE=2\r\n"},
        {84, "17", "at+mbaddress=17\r\n", "at+mbaddress=17\r\n"},
        {93, "139", "at+phone4=139\r\n", "at+phone4=139\r"},
        {94, "1", "at+hexsms=1\r\n", "at+hexsms=1\r"},
        {95, "1", "AT+OPENSMSBCKP=1\r\n", "AT+OPENSMSBCKP=1\r"},
        {105, "12", "AT+RTUINIOEN8=12\r\n", "AT+RTUINIOEN8=12\r\n"},
        {113, "12", "AT+RTUINIOMB8=12\r\n", "AT+RTUINIOMB8=12\r\n"},
        {121, "12", "AT+RTUINIOZERO8=12\r\n", "AT+RTUINIOZERO8=12\r\n"},
        {129, "12", "AT+RTUINIOLRMEN8=12\r\n", "AT+RTUINIOLRMEN8=12\r\n"},
        {137, "12", "AT+RTUINIOLRMOP8=12\r\n", "AT+RTUINIOLRMOP8=12\r\n"},
        {145, "t1", "AT+RTUINIOLRMTXT8=t1\r\n", "AT+RTUINIOLRMTXT8=t1\r\n"},
        {153, "t1", "AT+RTUINIOSETLRMNO8=t1\r\n", "AT+RTUINIOSETLRMNO8=t1\r\n"},
        {161, "12", "AT+RTUOUTIOEN8=12\r\n", "AT+RTUOUTIOEN8=12\r\n"},
        {169, "12", "AT+RTUOUTIOONE8=12\r\n", "AT+RTUOUTIOONE8=12\r\n"},
        {177, "12", "AT+RTUOUTIOZERO8=12\r\n", "AT+RTUOUTIOZERO8=12\r\n"},
        {185, "12", "AT+RTUOUTIOONEFREQ8=12\r\n", "AT+RTUOUTIOONEFREQ8=12\r\n"},
        {193, "12", "AT+RTUOUTIOZEROFREQ8=12\r\n", "AT+RTUOUTIOZEROFREQ8=12\r\n"},
        {201, "12", "AT+RTUOUTIODEFVAL8=12\r\n", "AT+RTUOUTIODEFVAL8=12\r\n"},
        {209, "12", "AT+RTUADCEN8=12\r\n", "AT+RTUADCEN8=12\r\n"},
        {217, "12", "AT+RTUADCDECIMAL8=12\r\n", "AT+RTUADCDECIMAL8=12\r\n"},
        {225, "t1", "AT+RTUADCFULLVAL8=t1\r\n", "AT+RTUADCFULLVAL8=t1\r\n"},
        {233, "t1", "AT+RTUADCZEROVAL8=t1\r\n", "AT+RTUADCZEROVAL8=t1\r\n"},
        {241, "12", "AT+RTUADCINTYPE8=12\r\n", "AT+RTUADCINTYPE8=12\r\n"},
        {249, "-1", "AT+RTUADCFULLVORA8=-1\r\n", "AT+RTUADCFULLVORA8=4294967295\r\n"},
        {257, "12", "AT+RTUADCZEROVORA8=12\r\n", "AT+RTUADCZEROVORA8=12\r\n"},
        {265, "12", "AT+RTUADCLRMEN8=12\r\n", "AT+RTUADCLRMEN8=12\r\n"},
        {273, "12", "AT+RTUADCTIME8=12\r\n", "AT+RTUADCTIME8=12\r\n"},
        {281, "t1", "AT+RTUADCLOWERVAL8=t1\r\n", "AT+RTUADCLOWERVAL8=t1\r\n"},
        {289, "t1", "AT+RTUADCUPPERVAL8=t1\r\n", "AT+RTUADCUPPERVAL8=t1\r\n"},
        {297, "12", "AT+RTUADCLRMOP8=12\r\n", "AT+RTUADCLRMOP8=12\r\n"},
        {305, "t1", "AT+RTUADCLRMTXT8=t1\r\n", "AT+RTUADCLRMTXT8=t1\r\n"},
        {313, "t1", "AT+RTUADCSETLRMNO8=t1\r\n", "AT+RTUADCSETLRMNO8=t1\r\n"},
        {314, "1", "AT+RTUWRKMDE=1\r\n", "AT+RTUWRKMDE=1\r\n"},
        {315, "138,139", "AT+RTUSETADMINNO=138,139\r\n", "AT+RTUSETADMINNO=138,139\r\n"},
        {320, "11", "AT+SOCKETFUN5=11\r\n", "AT+SOCKETFUN5=11\r\n"},
        {328, "12", "AT+RTUINIOMBEN8=12\r\n", "AT+RTUINIOMBEN8=12\r\n"},
        {336, "12", "AT+RTUINIOFUN8=12\r\n", "AT+RTUINIOFUN8=12\r\n"},
        {344, "12", "AT+RTUINIOTIME8=12\r\n", "AT+RTUINIOTIME8=12\r\n"},
        {352, "12", "AT+RTUINIOREPORTEN8=12\r\n", "AT+RTUINIOREPORTEN8=12\r\n"},
        {360, "12", "AT+RTUINIOSAVEEN8=12\r\n", "AT+RTUINIOSAVEEN8=12\r\n"},
        {368, "12", "AT+RTUADCMBEN8=12\r\n", "AT+RTUADCMBEN8=12\r\n"},
        {376, "12", "AT+RTUADCFUN8=12\r\n", "AT+RTUADCFUN8=12\r\n"},
        {384, "12", "AT+RTUADCREPORTEN8=12\r\n", "AT+RTUADCREPORTEN8=12\r\n"},
        {392, "12", "AT+RTUADCSAVEEN8=12\r\n", "AT+RTUADCSAVEEN8=12\r\n"},
        {393, "1", "AT+RTUCOUNTEREN=1\r\n", "AT+RTUCOUNTEREN=1\r\n"},
        {394, "1", "AT+RTUCOUNTERLRMREN=1\r\n", "AT+RTUCOUNTERLRMREN=1\r\n"},
        {395, "t1", "AT+RTUCOUNTERLRMTXT=t1\r\n", "AT+RTUCOUNTERLRMTXT=t1\r\n"},
        {396, "t1", "AT+RTUCOUNTERSETLRMNO=t1\r\n", "AT+RTUCOUNTERSETLRMNO=t1\r\n"},
        {397, "t1", "AT+RTUCOUNTERUPVAL=t1\r\n", "AT+RTUCOUNTERUPVAL=t1\r\n"},
        {398, "1", "AT+RTUREPORTEN=1\r\n", "AT+RTUREPORTEN=1\r\n"},
        {399, "60", "AT+RTUREPORTTIME=60\r\n", "AT+RTUREPORTTIME=60\r\n"},
        {400, "1", "AT+RTUSAVEEN=1\r\n", "AT+RTUSAVEEN=1\r\n"},
        {401, "60", "AT+RTUSAVETIME=60\r\n", "AT+RTUSAVETIME=60\r\n"},
        {409, "12", "AT+RTUINIOSAVEADDR8=12\r\n", "AT+RTUINIOSAVEADDR8=12\r\n"},
        {417, "12", "AT+RTUADCSAVEADDR8=12\r\n", "AT+RTUADCSAVEADDR8=12\r\n"},
        {418, "t1", "AT+RTUCOUNTERVAL=t1\r\n", "AT+RTUCOUNTERVAL=t1\r\n"},
        {419, "1", "AT+RTUCOUNTERWAY=1\r\n", "AT+RTUCOUNTERWAY=1\r"},
        {420, "1", "AT+RTULRMUPLOADE=1\r\n", "AT+RTULRMUPLOADE=1\r"},
        {421, "0x10", "AT+RTULRMTIME=0x10\r\n", "AT+RTULRMTIME=16\r"},
        {422, "3", "AT+RTULRMNUM=3\r\n", "AT+RTULRMNUM=3\r"},
    };
    // Holds family pointers, so two rows of one family would count once and a family without a row
    // shows up as a total below 67.
    std::set<const remoteconfig::ItemFamily*> covered;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        covered.insert(remoteconfig::FindItemFamily(c.item));
        // Both recorders accumulate over the rows; without clearing them the comparisons with a
        // one-element list would fail from the second row on.
        device.commands.clear();
        window.calls.clear();
        const uint64_t start = clock.NowMs();
        ASSERT_EQ(Write(c.value, c.item), 0);
        EXPECT_EQ(window.Logs(), std::vector<std::string>{c.log});
        EXPECT_EQ(device.commands, std::vector<std::string>{c.at});
        // The table receives the text as given, not the converted number: after "0x10" it holds
        // "0x10", although the device got 16.
        EXPECT_STREQ(table[c.item].value, c.value);
        // First look 1000 ms after the command, then the pause after "OK".
        EXPECT_EQ(Elapsed(start), 2000u);
    }
    // A row whose item has no family would have put a null in the set; removing it keeps that null
    // from standing in for a family that was missed.
    covered.erase(nullptr);
    EXPECT_EQ(covered.size(), 67u);
}

// The first index of the indexed families (the table above takes the last).
TEST_F(ItemWriter, IndexedFamiliesCountFromOne)
{
    const struct {
        int item;
        const char* value;
        // The values also exercise the conversion on its way to the device: "010" is sent as 8,
        // "abc" as 0 and " 7" without its blank.
        const char* at;
    } cases[] = {
        {6, "a", "at+ipad1=a\r\n"},           {11, "010", "at+port1=8\r\n"},
        {90, "138", "at+phone1=138\r"},       {98, "1", "AT+RTUINIOEN1=1\r\n"},
        {98, "abc", "AT+RTUINIOEN1=0\r\n"},   {316, "10", "AT+SOCKETFUN1=10\r\n"},
        {202, " 7", "AT+RTUADCEN1=7\r\n"},
    };
    for (const auto& c : cases) {
        device.commands.clear();
        ASSERT_EQ(Write(c.value, c.item), 0) << c.item;
        EXPECT_EQ(device.commands, std::vector<std::string>{c.at}) << c.item;
        // Again the unconverted text is stored, even "abc", for which the device was sent 0.
        EXPECT_STREQ(table[c.item].value, c.value);
    }
}

// The edge cases of one call: what the writer answers, logs, sends, stores and writes back,
// and how long it takes in protocol time.
TEST_F(ItemWriter, EdgeCases)
{
    // The limit applies to the whole line with its line end. "AT+RTUSETADMINNO=" has 17
    // characters, so 17 + 335 + 2 = 354 just fits and one more does not. These strings must
    // outlive the table below, which keeps pointers into them.
    const std::string admin335(335, '1'), admin336(336, '1');
    // "AT+RTUCOUNTERLRMTXT=" has 20 characters: 20 + 232 + 2 = 254 is accepted and 233 characters
    // make 255.
    const std::string text232(232, 'x'), text233(233, 'x');
    const struct {
        const char* what;
        int item;
        // A line end inside a text value would finish the first command and make the rest, such as
        // at+factory, a command of its own.
        std::string value;
        Device::Answer answer;
        int result;
        // Empty together with sent when the writer refuses before it talks to the device; a
        // command that fails later has still been logged and sent.
        std::vector<std::string> logs;
        std::vector<std::string> sent;
        const char* stored;   // null: the table keeps "old"
        // Among these rows only the two ports, items 10 and 11, are written back to the window;
        // the other confirmed items change just the table.
        std::vector<std::string> writeBack;
        // 0 is a refusal before sending, 1000 an ERROR found at the first look, 2000 an OK with
        // the pause after it, and 15000 the full wait for a silent device.
        uint64_t elapsedMs;
    } cases[] = {
        {"item 3 has no family", 3, "1", Device::Answer::Ok, 1, {}, {}, nullptr, {}, 0},
        {"item 17 has no family", 17, "1", Device::Answer::Ok, 1, {}, {}, nullptr, {}, 0},
        {"item 96 has no family", 96, "1", Device::Answer::Ok, 1, {}, {}, nullptr, {}, 0},
        {"item 423 has no family", 423, "1", Device::Answer::Ok, 1, {}, {}, nullptr, {}, 0},
        {"port 0x1388 sends 5000 and stores the text", 10, "0x1388", Device::Answer::Ok, 0,
         {"at+port=0x1388\r\n"}, {"at+port=5000\r\n"}, "0x1388", {"writeback:10=0x1388"}, 2000},
        {"port 010 is octal", 11, "010", Device::Answer::Ok, 0, {"at+port1=010\r\n"}, {"at+port1=8\r\n"}, "010",
         {"writeback:11=010"}, 2000},
        {"abc sends 0 and stores abc", 98, "abc", Device::Answer::Ok, 0, {"AT+RTUINIOEN1=abc\r\n"},
         {"AT+RTUINIOEN1=0\r\n"}, "abc", {}, 2000},
        {"first SMS number", 90, "13800000000", Device::Answer::Ok, 0, {"at+phone1=13800000000\r\n"},
         {"at+phone1=13800000000\r"}, "13800000000", {}, 2000},
        {"item 315 takes a line of 354 characters", 315, admin335, Device::Answer::Ok, 0,
         {"AT+RTUSETADMINNO=" + admin335 + "\r\n"}, {"AT+RTUSETADMINNO=" + admin335 + "\r\n"}, admin335.c_str(), {},
         2000},
        {"item 315 refuses 355", 315, admin336, Device::Answer::Ok, 1, {}, {}, nullptr, {}, 0},
        {"other items take 254", 395, text232, Device::Answer::Ok, 0, {"AT+RTUCOUNTERLRMTXT=" + text232 + "\r\n"},
         {"AT+RTUCOUNTERLRMTXT=" + text232 + "\r\n"}, text232.c_str(), {}, 2000},
        {"other items refuse 255", 395, text233, Device::Answer::Ok, 1, {}, {}, nullptr, {}, 0},
        {"a text value with a line end is refused", 5, "1.2.3.4\r\nat+factory", Device::Answer::Ok, 1, {}, {}, nullptr,
         {}, 0},
        {"ERROR at the first look", 5, "1.2.3.4", Device::Answer::Error, 1, {"at+ipad=1.2.3.4\r\n"},
         {"at+ipad=1.2.3.4\r\n"}, nullptr, {}, 1000},
        {"ERROR wins over OK", 98, "1", Device::Answer::Both, 1, {"AT+RTUINIOEN1=1\r\n"}, {"AT+RTUINIOEN1=1\r\n"},
         nullptr, {}, 1000},
        {"silence times out without a pause", 98, "1", Device::Answer::Silent, 1, {"AT+RTUINIOEN1=1\r\n"},
         {"AT+RTUINIOEN1=1\r\n"}, nullptr, {}, 15000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        device.commands.clear();
        window.calls.clear();
        // The device keeps this answer until it is changed, so every row sets its own before
        // writing.
        device.defaultAnswer = c.answer;
        ResetConfigTable(table);
        // The marker goes in after the reset, so that an entry the writer left alone can be told
        // from one it emptied. An item beyond the table puts the marker in entry 0 instead, which
        // keeps the copy inside the array.
        std::strcpy(table[c.item < kConfigItemCount ? c.item : 0].value, "old");
        const uint64_t start = clock.NowMs();
        EXPECT_EQ(Write(c.value.c_str(), c.item), c.result);
        EXPECT_EQ(window.Logs(), c.logs);
        EXPECT_EQ(device.commands, c.sent);
        // Same bound as for the marker: an item outside the table has no entry to compare.
        if (c.item < kConfigItemCount) {
            EXPECT_STREQ(table[c.item].value, c.stored ? c.stored : "old");
        }
        std::vector<std::string> writeBack;
        // The window records log lines and write-backs in one list; searching backwards from
        // position 0 matches only calls that begin with the prefix.
        for (const auto& call : window.calls)
            if (call.rfind("writeback:", 0) == 0)
                writeBack.push_back(call);
        EXPECT_EQ(writeBack, c.writeBack);
        EXPECT_EQ(Elapsed(start), c.elapsedMs);
    }
}

// The log line comes before the command, the write-back before the pause.
TEST_F(ItemWriter, LogLineGoesOutBeforeTheCommand)
{
    std::vector<std::string> order;
    // Each window call is noted with the number of commands the device has received by then, which
    // places both kinds of event on one time line.
    window.onCall = [&](const std::string& call) { order.push_back(call + " @" + std::to_string(device.commands.size())); };
    ASSERT_EQ(Write("2", 4), 0);
    // "@0" shows that the log line came while nothing had been sent yet, "@1" that the write-back
    // followed the command.
    EXPECT_EQ(order, (std::vector<std::string>{"log:at+svrcnt=2\r\n @0", "writeback:4=2 @1"}));
}

} // namespace
