// The page-to-item mapping as data: every item once, the write order, and the show / make /
// differs rules of each kind on their edge cases.
#include "remoteconfig/PageMapping.h"
#include "remoteconfig/ids/DtuBaseIds.h"
#include "remoteconfig/ids/ModbusIds.h"
#include "remoteconfig/ids/PhoneNumIds.h"
#include "remoteconfig/ids/RtuSetIds.h"

#include "platform/sys/Gbk.h"

#include <climits>
#include <map>
#include <set>

#include <gtest/gtest.h>

using namespace remoteconfig;
namespace dtubase = ids::dtubase;
namespace modbus = ids::modbus;
namespace phonenum = ids::phonenum;
namespace rtuset = ids::rtuset;

namespace {

// The items that no page shows or writes.
std::set<int> Unshown()
{
    std::set<int> items;
    auto range = [&](int a, int b) {
        for (int i = a; i <= b; ++i)
            items.insert(i);
    };
    range(0, 3);
    range(17, 82);
    range(85, 89);
    range(96, 97);
    range(114, 129);
    range(182, 185);
    range(190, 193);
    range(258, 265);
    range(321, 328);
    range(345, 360);
    range(377, 392);
    items.insert(398);
    range(400, 417);
    range(423, 424);
    return items;
}

const MapEntry& Item(int item)
{
    const MapEntry* e = EntryForItem(item);
    EXPECT_NE(e, nullptr) << item;
    static const MapEntry none{};
    return e ? *e : none;
}

} // namespace

TEST(PageMapping, EveryShownItemOnceAndTheOthersNever)
{
    std::map<int, int> count;
    for (const MapEntry& e : Mapping())
        ++count[e.item];
    const std::set<int> unshown = Unshown();
    for (int item = 0; item < 425; ++item) {
        SCOPED_TRACE(item);
        EXPECT_EQ(count[item], unshown.count(item) ? 0 : 1);
    }
    EXPECT_EQ(Mapping().size(), 425u - unshown.size());
    EXPECT_EQ(Mapping().size(), 255u);
    // No control or cell stands for two items.
    std::set<std::tuple<int, bool, int>> controls;
    for (const MapEntry& e : Mapping())
        EXPECT_TRUE(controls.insert({static_cast<int>(e.page), e.gridCell, e.control}).second) << e.item;
}

TEST(PageMapping, GridCellsSitInTheirChannelBlocks)
{
    // (item, page, row): row offset k of channel n is g*(n-1)+k.
    struct Case {
        int item;
        Page page;
        int row;
        Kind kind;
    };
    const Case cases[] = {
        {98, Page::IoInput, 1, Kind::Choice},   {105, Page::IoInput, 57, Kind::Choice},
        {337, Page::IoInput, 4, Kind::Text},    {344, Page::IoInput, 60, Kind::Text},
        {146, Page::IoInput, 7, Kind::Text},    {154, Page::IoOutput, 1, Kind::Choice},
        {181, Page::IoOutput, 25, Kind::Number}, {189, Page::IoOutput, 26, Kind::Number},
        {201, Page::IoOutput, 55, Kind::Choice}, {202, Page::Adc, 1, Kind::Choice},
        {282, Page::Adc, 5, Kind::Text},        {274, Page::Adc, 6, Kind::Text},
        {266, Page::Adc, 12, Kind::Number},     {376, Page::Adc, 123, Kind::Choice},
        {4, Page::DtuBase, dtubase::IdCentreCountCombo, Kind::Number},
        {316, Page::DtuBase, dtubase::IdMainSocketCombo, Kind::Socket},
        {83, Page::Modbus, modbus::IdModbusModeCombo, Kind::Index},
        {315, Page::RtuSet, rtuset::IdAdminNumbersEdit, Kind::Text},
        {95, Page::PhoneNum, phonenum::IdUploadStyleCombo, Kind::Index},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const MapEntry& e = Item(c.item);
        EXPECT_EQ(e.page, c.page);
        EXPECT_EQ(e.control, c.row);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.gridCell, GridRowsPerChannel(c.page) > 0);
    }
    // The relays' square-wave rows stand for nothing and are read-only.
    for (int relay = 4; relay < 8; ++relay)
        for (int k : {4, 5}) {
            EXPECT_EQ(EntryForControl(Page::IoOutput, true, relay * 7 + k), nullptr);
            EXPECT_TRUE(IsExpansionRow(Page::IoOutput, relay * 7 + k));
        }
    EXPECT_FALSE(IsExpansionRow(Page::IoOutput, 3 * 7 + 4));
    // The clock controls stand for no item.
    for (int id : {modbus::IdClockSourceCombo, modbus::IdDatePicker, modbus::IdTimePicker, modbus::IdWeekdayCombo,
                   modbus::IdTimeEdit, modbus::IdSetTime})
        EXPECT_EQ(EntryForControl(Page::Modbus, false, id), nullptr) << id;
}

TEST(PageMapping, WriteOrderOf255Entries)
{
    std::vector<int> expected;
    for (int item = 4; item <= 16; ++item)
        expected.push_back(item);
    for (int item = 90; item <= 95; ++item)
        expected.push_back(item);
    for (int i = 0; i < 8; ++i)
        for (int base : {98, 106, 130, 138, 146, 329, 337})
            expected.push_back(base + i);
    for (int i = 0; i < 8; ++i) {
        for (int base : {154, 162, 170})
            expected.push_back(base + i);
        if (i < 4)
            for (int base : {178, 186})
                expected.push_back(base + i);
        expected.push_back(194 + i);
    }
    for (int i = 0; i < 8; ++i)
        for (int base : {202, 210, 218, 226, 234, 242, 250, 266, 274, 282, 290, 298, 306, 361, 369})
            expected.push_back(base + i);
    expected.push_back(314);
    for (int item : {315, 393, 419, 418, 394, 395, 396, 397, 422, 399, 420, 421})
        expected.push_back(item);
    for (int item = 316; item <= 320; ++item)
        expected.push_back(item);
    expected.push_back(83);
    expected.push_back(84);
    ASSERT_EQ(expected.size(), 255u);

    const auto order = WriteOrder();
    ASSERT_EQ(order.size(), 255u);
    for (size_t n = 0; n < order.size(); ++n)
        EXPECT_EQ(order[n]->item, expected[n]) << "entry " << n;
    // By control, where the order names them.
    EXPECT_EQ(order[0]->control, dtubase::IdCentreCountCombo);
    EXPECT_EQ(order[1]->control, dtubase::IdMainAddressEdit);
    EXPECT_EQ(order[6]->control, dtubase::IdMainPortEdit);
    EXPECT_EQ(order[17]->control, phonenum::IdSmsFormatCombo);
    EXPECT_EQ(order[19]->control, 1);   // digital input 1, row 1
    EXPECT_EQ(order[25]->control, 4);   // its interval row comes last
    EXPECT_EQ(order[254]->page, Page::Modbus);
    EXPECT_EQ(order[254]->control, modbus::IdAddressEdit);
}

TEST(PageMapping, DecimalValue)
{
    const std::pair<const char*, int> cases[] = {
        {"", 0},           {"No Exist", 0},  {"7", 7},      {"007", 7},   {"  42abc", 42}, {"-5", -5},
        {"+7", 7},         {"1.5", 1},       {"x1", 0},     {"- 1", 0},   {"2147483647", INT_MAX},
        {"99999999999", INT_MAX},            {"-2147483648", INT_MIN},    {"-99999999999", INT_MIN},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(DecimalValue(text), value) << text;
}

TEST(PageMapping, ShowByKind)
{
    struct Case {
        int item;
        const char* stored;   // UTF-8, stored as GBK
        bool chinese;
        Shown::What what;
        const char* text;
        int selection;
    };
    const Case cases[] = {
        {5, "门已开", true, Shown::What::Text, "门已开", -1},            // text: as stored
        {210, "007", true, Shown::What::Text, "007", -1},                // number: as stored
        {4, "No Exist", true, Shown::What::Text, "No Exist", -1},        // editable combo's edit field
        {83, "2", true, Shown::What::Selection, nullptr, 2},             // index
        {83, "No Exist", true, Shown::What::Selection, nullptr, 0},      // no number: entry 0
        {83, "3", true, Shown::What::Selection, nullptr, -1},            // beyond the list
        {83, "-1", true, Shown::What::Selection, nullptr, -1},
        {316, "10", true, Shown::What::Selection, nullptr, 0},           // socket
        {316, "11", true, Shown::What::Selection, nullptr, 1},
        {317, "12", true, Shown::What::Selection, nullptr, 1},
        {318, "No Exist", true, Shown::What::Selection, nullptr, 1},
        {98, "1", true, Shown::What::Text, "开启", -1},                  // input function
        {98, "5", true, Shown::What::Text, "关闭", -1},                  //   other values: off
        {98, "No Exist", false, Shown::What::Text, "Disable", -1},
        {154, "0", false, Shown::What::Text, "Disable", -1},             // output function
        {154, "5", true, Shown::What::Text, "开启", -1},                 //   other values: on
        {106, "2", false, Shown::What::Text, "1-Low level and 0-High level", -1},
        {106, "7", true, Shown::What::Keep, nullptr, -1},                // outside, no other text
        {162, "5", true, Shown::What::Text, "方波", -1},                 // optocoupler logic
        {166, "5", true, Shown::What::Keep, nullptr, -1},                // relay logic has 0 and 1
        {166, "1", false, Shown::What::Text, "Connect", -1},
        {198, "3", true, Shown::What::Text, "吸合", -1},                 // relay default
        {194, "3", false, Shown::What::Text, "High level", -1},          // optocoupler default
        {234, "1", false, Shown::What::Text, "0-20mA", -1},              // signal type
        {234, "0", true, Shown::What::Text, "0-5.12V", -1},
        {333, "3", false, Shown::What::Text, "Query、Alarm And Report", -1},
        {290, "No Exist", true, Shown::What::Text, "低于下限报警", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.item) + " " + c.stored);
        const Shown s = ShowValue(Item(c.item), platform::Utf8ToGbk(c.stored), c.chinese);
        EXPECT_EQ(s.what, c.what);
        if (c.text) {
            EXPECT_EQ(s.text, c.text);
        }
        if (c.what == Shown::What::Selection) {
            EXPECT_EQ(s.selection, c.selection);
        }
    }
}

TEST(PageMapping, MakeAndDiffersByKind)
{
    struct Case {
        int item;
        ControlContent content;   // UTF-8
        const char* stored;       // UTF-8, stored as GBK
        bool chinese;
        const char* made;         // null: nothing made
        bool differs;
    };
    const Case cases[] = {
        // text: byte for byte
        {218, {"007"}, "7", true, "007", true},
        {218, {"7"}, "7", true, "7", false},
        {5, {"门已开"}, "门已开", true, "门已开", false},
        {5, {""}, "No Exist", true, "", true},
        // number: the leading decimal numbers
        {210, {"007"}, "7", true, "007", false},
        {210, {"8"}, "7", true, "8", true},
        {210, {"abc"}, "No Exist", true, "abc", false},
        {4, {"03"}, "3", true, "03", false},                  // the centre count's edit field
        // index: only a selected entry
        {83, {"网络RTU功能", 1}, "1", true, "1", false},
        {83, {"网络RTU功能", 1}, "No Exist", true, "1", true},
        {83, {"不启用MODBUS", 0}, "No Exist", true, "0", false},
        {83, {"2", -1}, "0", true, nullptr, false},           // typed over: nothing
        // socket: 10 for entry 0, 11 for entry 1
        {316, {"扩展RTU", 1}, "11", true, "11", false},
        {316, {"扩展RTU", 1}, "No Exist", true, "11", true},
        {316, {"扩展RTU", 1}, "12", true, "11", true},
        {316, {"MODBUS", 0}, "10", true, "10", false},
        {316, {"MODBUS", 0}, "11", true, "10", true},
        {316, {"", -1}, "11", true, nullptr, false},
        // choice: the list's number of the text; the value-0 text and strangers give 0
        {130, {"输入低电平"}, "3", true, "0", true},
        {130, {"输入低电平"}, "No Exist", true, "0", false},
        {130, {"双沿报警"}, "4", true, "4", false},
        {130, {"Both edge alarm"}, "4", false, "4", false},
        {130, {"双沿报警"}, "4", false, "0", true},           // the other language's text
        {130, {"whatever"}, "0", true, "0", false},
        {98, {"关闭"}, "5", true, "0", true},                  // input function: off is 0
        {98, {"Enable"}, "1", false, "1", false},
        {154, {"开启"}, "5", true, "1", true},                 // output function: on is 1
        {154, {"开启"}, "1", true, "1", false},
        {198, {"吸合"}, "1", true, "1", false},
        {194, {"High level"}, "0", false, "1", true},
        {234, {"0-20mA"}, "0", true, "1", true},
        {162, {"方波"}, "5", true, "5", false},
        {166, {"方波"}, "1", true, "0", true},                 // not in the relays' list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.item) + " '" + c.content.text + "' against '" + c.stored + "'");
        const MapEntry& e = Item(c.item);
        const std::string stored = platform::Utf8ToGbk(c.stored);
        const auto made = MakeValue(e, c.content, c.chinese);
        ASSERT_EQ(made.has_value(), c.made != nullptr);
        if (made) {
            EXPECT_EQ(*made, platform::Utf8ToGbk(c.made));
        }
        EXPECT_EQ(Differs(e, made, stored), c.differs);
        EXPECT_EQ(ValueToWrite(e, c.content, stored, c.chinese).has_value(), c.differs);
    }
}

TEST(PageMapping, AnUntouchedControlGivesBackTheStoredBytes)
{
    // Bytes that are no GBK show as '?'; the control still showing that text writes nothing.
    const std::string stored = "Door \xff\x7f";
    const MapEntry& text = Item(138);
    const Shown s = ShowValue(text, stored, true);
    ControlContent untouched{s.text, -1, stored};
    EXPECT_FALSE(Differs(text, MakeValue(text, untouched, true), stored));
    ControlContent typed{s.text};   // the same text typed by the operator
    EXPECT_TRUE(Differs(text, MakeValue(text, typed, true), stored));
    const MapEntry& number = Item(210);
    EXPECT_EQ(*MakeValue(number, {"007", -1, std::string("7")}, true), "7");
}

TEST(PageMapping, ShownThenMadeDiffersNot)
{
    // What a fill shows, read back as it stands, is not sent again: every entry, both
    // languages, for a value of each list and for "No Exist" (where a row shows one text
    // for many values, only the value that text writes comes back unchanged).
    for (bool chinese : {true, false})
        for (const MapEntry& e : Mapping())
            for (const char* stored : {"0", "1", "2", "No Exist", "10", "11", "Server 门"}) {
                const std::string gbk = platform::Utf8ToGbk(stored);
                const Shown s = ShowValue(e, gbk, chinese);
                if (s.what == Shown::What::Keep)
                    continue;   // the cell keeps an older text
                ControlContent c;
                if (s.what == Shown::What::Text)
                    c.text = s.text;
                else
                    c.selection = s.selection;
                if (e.kind == Kind::Socket && DecimalValue(gbk) != 10 && DecimalValue(gbk) != 11)
                    continue;   // shown as 11; written when the stored value is not 11
                if (e.kind == Kind::Choice && e.choices->hasOther && s.text == e.choices->other.Pick(chinese) &&
                    DecimalValue(gbk) != e.choices->otherValue)
                    continue;   // "other values" text: written as its own value
                EXPECT_FALSE(Differs(e, MakeValue(e, c, chinese), gbk))
                    << e.item << " '" << stored << "' " << chinese;
            }
}

TEST(PageMapping, GridRowsAndEditorLists)
{
    EXPECT_EQ(GridRows(Page::IoInput, 0).size(), 8u);
    EXPECT_EQ(GridRows(Page::IoOutput, 0).size(), 7u);
    EXPECT_EQ(GridRows(Page::IoOutput, 7).size(), 7u);
    EXPECT_EQ(GridRows(Page::Adc, 3).size(), 16u);
    EXPECT_TRUE(GridRows(Page::Modbus, 0).empty());
    EXPECT_EQ(GridTitleNumber(Page::IoOutput, 4), 1);
    EXPECT_EQ(GridTitleNumber(Page::IoOutput, 3), 4);
    EXPECT_EQ(GridTitleNumber(Page::Adc, 7), 8);

    auto texts = [](Page page, int channel, int row, bool chinese) {
        std::vector<std::string> out;
        for (const BilingualText& t : GridRows(page, channel)[static_cast<size_t>(row)].choices->EditorTexts())
            out.push_back(t.Pick(chinese));
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(texts(Page::IoInput, 0, 1, true), (V{"关闭", "开启"}));
    EXPECT_EQ(texts(Page::IoOutput, 0, 1, false), (V{"Disable", "Enable"}));
    EXPECT_EQ(texts(Page::IoOutput, 2, 6, true), (V{"低电平", "高电平"}));
    EXPECT_EQ(texts(Page::IoOutput, 5, 2, false), (V{"Disconnect", "Connect"}));
    EXPECT_EQ(texts(Page::Adc, 0, 7, true), (V{"0-5.12V", "0-20mA"}));
    EXPECT_EQ(texts(Page::Adc, 0, 13, false).size(), 4u);
    EXPECT_EQ(texts(Page::IoInput, 0, 5, true).back(), "双沿报警");

    // The other pages' lists keep one order in both languages.
    EXPECT_EQ(ComboEntries(Page::DtuBase, dtubase::IdCentreCountCombo).back().zh, std::string("0"));
    EXPECT_EQ(ComboEntries(Page::Modbus, modbus::IdWeekdayCombo)[0].en, std::string("Sunday"));
    EXPECT_EQ(ComboEntries(Page::DtuBase, dtubase::IdCentre5SocketCombo)[1].en, std::string("Extend RTU"));
    for (Page page : {Page::RtuSet, Page::Modbus, Page::DtuBase, Page::PhoneNum})
        for (const MapEntry* e : PageEntries(page))
            if (e->kind == Kind::Index || e->kind == Kind::Socket) {
                EXPECT_EQ(e->comboCount, static_cast<int>(ComboEntries(page, e->control).size())) << e->item;
            }
}
