// The item catalogue and the listing parser.
#include "configcmd/DTU.h"
#include "tests/unit/configcmd/ListingFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

using configtest::FullListing;
using configtest::ItemLine;
using configtest::ParsedValue;
using tessaly::sim::ListingLine;

namespace {

// Checks the step from listing text to item table. ItemLine and FullListing print lines with the
// catalogue's own labels, Parse runs a text through ParseConfigListing into a fresh table, and
// ExpectValue or ExpectMissing judges single items. Labels are searched for in the text, so line
// order decides the result wherever one label lies inside another. Later tests cover the
// 350-character limit, the parse that replaces the table whole or not at all, and the cutting of a
// single line.
std::vector<ConfigItem> Table()
{
    return std::vector<ConfigItem>(kConfigItemCount, ConfigItem{});
}

// Starts from a blank table, so a result owes nothing to an earlier parse. A wrong return value is
// reported without ending the test, and the table is handed back even then.
std::vector<ConfigItem> Parse(const std::string& text, bool expected = true)
{
    auto table = Table();
    EXPECT_EQ(CDTU::ParseConfigListing(text.c_str(), table.data()), expected);
    return table;
}

// Both marks belong to a missing item; after ResetConfigTable, present is 0 as well but the value
// is empty.
void ExpectMissing(const ConfigItem& item)
{
    EXPECT_STREQ(item.value, "No Exist");
    EXPECT_EQ(item.present, 0);
}

// An empty value can still be present: a label followed only by blanks gives "" with present 1.
void ExpectValue(const ConfigItem& item, const std::string& value)
{
    EXPECT_EQ(std::string(item.value), value);
    EXPECT_EQ(item.present, 1);
}

} // namespace

TEST(ConfigCatalogue, LabelsByNumber)
{
    // 423 and 424 are table entries without a label, while -1 and 425 lie outside the table; all
    // four give an empty text. Spelling and trailing blanks are part of a label, because the
    // parser looks for exactly this text.
    const struct { int item; const char* label; } cases[] = {
        {0, "Access Point Name:"},
        {5, "Server's Ip"},
        {9, "Server4's Ip"},
        {19, "Serial port commu mode"},
        {33, "Sms Center :"},
        {69, "GPS euipment ID:"},
        {97, "Dtu No Receive Time:"},
        {98, "Rtu input io1 enable:    "},
        {105, "Rtu input io8 enable:    "},
        {106, "Rtu input io1 modbus correspond:    "},
        {201, "Rtu output io8 default value:    "},
        {242, "Rtu adc ain1 full voltage:    "},
        {313, "Rtu adc ain8 alarm NO:    "},
        {314, "Rtu work mode:    "},
        {315, "Rtu admin NO:    "},
        {316, "Socket1 Function type:        "},
        {320, "Socket5 Function type:        "},
        {321, "Rtu input io1 modbus enable:    "},
        {392, "Rtu adc ain8 save enable:    "},
        {398, "Rtu reprot enable:    "},
        {402, "Rtu input io1 save address:    "},
        {417, "Rtu adc ain8 save address:    "},
        {418, "Rtu counter value:    "},
        {422, "Rtu alarm upload number:    "},
        {423, ""},
        {424, ""},
        {-1, ""},
        {425, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConfigItemLabel(c.item), c.label) << "item " << c.item;

    std::set<std::string> labels;
    for (int i = 0; i < kLabelledItemCount; ++i) {
        const std::string label = ConfigItemLabel(i);
        EXPECT_FALSE(label.empty()) << "item " << i;
        // Strictly less, which leaves room for the NUL in the name field.
        EXPECT_LT(label.size(), size_t(kConfigNameRoom));
        labels.insert(label);
    }
    // Two items with one label would both read the first matching line, so labels have to be
    // distinct.
    EXPECT_EQ(labels.size(), size_t(kLabelledItemCount));
}

TEST(ConfigCatalogue, DroppedCharactersAndReset)
{
    // The count is how many characters are cut from the end of a value, whatever they are. The
    // numbers sit around its changes: 25, 26, 33 and 34 give 0, 3, 2 and 3.
    const struct { int item; int drop; } cases[] = {
        {25, 0}, {26, 3}, {32, 3}, {33, 2}, {34, 3}, {45, 3}, {46, 2}, {47, 3}, {57, 3},
        {58, 0}, {80, 0}, {81, 2}, {82, 1}, {83, 0}, {84, 2}, {85, 0}, {422, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListingDropCount(c.item), c.drop) << "item " << c.item;

    // The reset needs a filled table, or empty values afterwards would prove nothing.
    auto table = Parse(FullListing());
    ResetConfigTable(table.data());
    for (int i = 0; i < kConfigItemCount; ++i) {
        EXPECT_STREQ(table[i].value, "");
        EXPECT_EQ(table[i].present, 0);
        // A reset leaves 421 here, whereas a parse leaves 422 in the labelled items.
        EXPECT_EQ(table[i].number, 421);
    }
    EXPECT_STREQ(table[4].name, "Total Servers");  // names stay
}

TEST(ConfigListing, FullListingFillsEveryItem)
{
    // Catalogue order matters here: "Server's Ip" (item 5) also occurs inside "Secondary Server's
    // Ip" (item 15), and item 5 gets its own value because its line comes first.
    const auto table = Parse(FullListing() + "OK\r\n");
    for (int i = 0; i < kLabelledItemCount; ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(std::string(table[i].name), ConfigItemLabel(i));
        ExpectValue(table[i], ParsedValue(i));
        EXPECT_EQ(table[i].number, 422);
    }
    ExpectMissing(table[423]);
    ExpectMissing(table[424]);
    EXPECT_STREQ(table[423].name, "");
}

TEST(ConfigListing, MissingItemsReadNoExist)
{
    // Item 20 loses its line but keeps its name, and its neighbours show that the gap shifts
    // nothing.
    const auto table = Parse(FullListing(20));
    EXPECT_STREQ(table[20].name, "Modem's ID number");
    ExpectMissing(table[20]);
    ExpectValue(table[19], "8N1");
    ExpectValue(table[21], "v21");

    const auto alone = Parse("Total Servers    2");  // no CR LF after the label
    // An unfinished line counts as missing, so a listing cut off in the middle of a value does not
    // yield half of it.
    ExpectMissing(alone[4]);
    EXPECT_STREQ(alone[4].name, "Total Servers");
}

TEST(ConfigListing, EmptyTextLeavesEveryItemMissing)
{
    // An empty listing still parses with a true result; names are filled in and only values are
    // missing.
    const auto table = Parse("");
    for (int i = 0; i < kConfigItemCount; ++i)
        ExpectMissing(table[i]);
    EXPECT_STREQ(table[0].name, "Access Point Name:");
    EXPECT_STREQ(table[422].name, "Rtu alarm upload number:    ");
}

TEST(ConfigListing, ValueCutAndBlanks)
{
    // A value runs from the first non-blank after the label to CR LF, less the dropped characters:
    // "60 s." without three gives "60", and "a" without three gives "". Items 17 to 19 are also
    // rewritten; the serial mode keeps the first, third and fifth characters, so "8,N,1" becomes
    // "8N1".
    const struct { const char* what; std::string text; int item; std::string value; } cases[] = {
        {"six blanks", "Total Servers      2\r\n", 4, "2"},
        {"trailing blanks stay", "Total Servers      2  \r\n", 4, "2  "},
        {"no blank", "Total Servers2\r\n", 4, "2"},
        {"only blanks", "Total Servers      \r\n", 4, ""},
        {"three dropped", "Heartbeat poll time seconds:  60 s.\r\n", 26, "60"},
        {"rest of three", "Heartbeat poll time seconds:  abc\r\n", 26, ""},
        {"rest of one", "Heartbeat poll time seconds:  a\r\n", 26, ""},
        {"two dropped", "Sms Center :  +8613800000000xx\r\n", 33, "+8613800000000"},
        {"one dropped", "DTU SMS configure wait time: 30s\r\n", 82, "30"},
        {"work mode, first test wins", "Work Mode:  PUDP TRANS UDP\r\n", 17, "PUDP"},
        {"work mode, no test matches", "Work Mode:  SOMETHING\r\n", 17, "SOMETHING"},
        {"work mode TCP TRANS-P", "Work Mode:  TCP TRANS-P\r\n", 17, "TTCP"},
        {"activate", "Activate Method:  CONTROLABLE\r\n", 18, "CTRL"},
        {"serial, five characters", "Serial port commu mode  8,N,1\r\n", 19, "8N1"},
        {"serial, empty", "Serial port commu mode  \r\n", 19, ""},
        {"serial, two characters stay", "Serial port commu mode  ab\r\n", 19, "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectValue(Parse(c.text)[size_t(c.item)], c.value);
    }
}

TEST(ConfigListing, LabelsAreCaseSensitive)
{
    ExpectMissing(Parse("total servers    2\r\n")[4]);
}

TEST(ConfigListing, FirstOccurrenceCountsEvenInsideAnotherLabelOrValue)
{
    const struct { const char* what; std::string text; int item; std::string value; } cases[] = {
        {"inside a longer label",
         ListingLine("Secondary Server's Ip", "1.2.3.4") + ListingLine("Server's Ip", "5.6.7.8"), 5, "1.2.3.4"},
        {"the longer label keeps its own", ListingLine("Secondary Server's Ip", "1.2.3.4"), 15, "1.2.3.4"},
        {"inside a label with a colon", ListingLine("Dns Server's Ip:", "8.8.8.8xyz"), 5, ":    8.8.8.8xyz"},
        {"the colon label itself", ListingLine("Dns Server's Ip:", "8.8.8.8xyz"), 27, "8.8.8.8"},
        {"port inside GPS port", ListingLine("GPS Server's Port", "7000") + ItemLine(10), 10, "7000"},
        {"inside another item's value",
         ListingLine("Center call number", "Debug Level 9") + ListingLine("Debug Level", "3"), 23, "9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectValue(Parse(c.text)[size_t(c.item)], c.value);
    }
}

TEST(ConfigListing, ValueOf350IsKeptAnd351StopsTheParse)
{
    const std::string v350(350, 'x');
    const auto kept = Parse(ListingLine("Total Servers", v350) + ItemLine(5));
    ExpectValue(kept[4], v350);
    ExpectValue(kept[5], "v5");

    // A line of 353 characters after the blanks whose last three are dropped still fits.
    ExpectValue(Parse(ListingLine("Heartbeat poll time seconds:", v350 + "sss"))[26], v350);

    auto table = Table();
    // The old names are markers that show how far the parse got before it stopped.
    for (auto& item : table)
        std::strcpy(item.name, "old");
    const std::string text = ItemLine(3) + ListingLine("Total Servers", v350 + "y") + ItemLine(5);
    EXPECT_FALSE(CDTU::ParseConfigListing(text.c_str(), table.data()));
    ExpectValue(table[3], "v3");
    // Name 4 is written before its value is rejected, and name 5 is never reached. Item 5
    // nevertheless reads as missing, so that mark does not depend on the parse getting to the
    // item.
    EXPECT_STREQ(table[4].name, "Total Servers");
    ExpectMissing(table[4]);
    ExpectMissing(table[5]);
    EXPECT_STREQ(table[5].name, "old");

    // The limit counts what is left after the drop: 354 characters less three are 351, one too
    // many.
    EXPECT_FALSE(CDTU::ParseConfigListing(ListingLine("Heartbeat poll time seconds:", v350 + "ssss").c_str(),
                                          table.data()));
}

TEST(ConfigListing, AWholeParseReplacesTheTableOrLeavesItAsItWas)
{
    // The table as a good listing left it, and its bytes.
    auto table = Table();
    ASSERT_TRUE(CDTU::ParseWholeConfigListing(FullListing().c_str(), table.data()));
    for (int item : {0, 5, 138, 422})
        ExpectValue(table[size_t(item)], ParsedValue(item));
    ExpectMissing(table[424]);
    const auto before = table;
    // Captures by reference, so each call compares the table as it is at that moment with the copy
    // in before. Texts are compared up to their NUL.
    const auto same = [&] {
        for (int i = 0; i < kConfigItemCount; ++i) {
            const ConfigItem& was = before[size_t(i)];
            const ConfigItem& is = table[size_t(i)];
            if (std::strcmp(was.name, is.name) != 0 || std::strcmp(was.value, is.value) != 0 ||
                was.number != is.number || was.present != is.present)
                return false;
        }
        return true;
    };

    // Changed items before a value of 351 characters, and items missing after it: the
    // table is untouched, not half rewritten.
    const std::string failing = ListingLine("Server's Ip", "10.9.9.9") + ListingLine("sms Phone1 No.:", "139") +
                                ListingLine("Rtu adc ain3 alarm text:    ", std::string(351, 'v'));
    EXPECT_FALSE(CDTU::ParseWholeConfigListing(failing.c_str(), table.data()));
    EXPECT_TRUE(same());

    // A listing that parses replaces everything, as the plain parse does.
    const std::string good = ListingLine("Server's Ip", "10.9.9.9");
    ASSERT_TRUE(CDTU::ParseWholeConfigListing(good.c_str(), table.data()));
    // The listing holds item 5 alone, so matching a fresh parse also proves that values from the
    // first listing are gone.
    const auto plain = Parse(good);
    for (int i = 0; i < kConfigItemCount; ++i) {
        EXPECT_STREQ(table[size_t(i)].name, plain[size_t(i)].name) << i;
        EXPECT_STREQ(table[size_t(i)].value, plain[size_t(i)].value) << i;
        EXPECT_EQ(table[size_t(i)].present, plain[size_t(i)].present) << i;
        EXPECT_EQ(table[size_t(i)].number, plain[size_t(i)].number) << i;
    }
}

TEST(ConfigListing, CutNeverReadsOutsideTheLine)
{
    // Lines held in buffers of exactly their own size, with no NUL or CR LF behind them.
    const struct { std::string line; const char* label; int drop; int length; std::string value; } cases[] = {
        {"Total", "Total Servers", 0, -8, ""},
        {"Sms Center :", "Sms Center :", 2, -2, ""},
        {"Sms Center : 1", "Sms Center :", 2, -1, ""},
        {"Sms Center : 123", "Sms Center :", 2, 1, "1"},
        {"Total Servers " + std::string(351, 'z'), "Total Servers", 0, 351, ""},
        {"Total Servers " + std::string(352, 'z'), "Total Servers", 2, 350, std::string(350, 'z')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 20));
        auto line = std::make_unique<char[]>(c.line.size());
        std::memcpy(line.get(), c.line.data(), c.line.size());
        char out[kConfigValueRoom];
        // Filled without a NUL, so reading out as a string below relies on ExtractItemValue to end
        // it, even when the value is empty.
        std::memset(out, 'Q', sizeof out);
        int length = 12345;
        ExtractItemValue(line.get(), int(c.line.size()), c.label, out, &length, c.drop);
        // The length is the line less label, blanks and dropped characters, and can be negative:
        // "Total" gives 5 - 13 = -8, and "Sms Center : 1" gives 14 - 12 - 1 - 2 = -1. It is
        // reported even when the value is refused, as with 351.
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(std::string(out), c.value);
    }

    char out[kConfigValueRoom] = "untouched";
    int length = 77;
    // Numbers without a label return true yet write neither out nor length, so a true result alone
    // does not mean a value was delivered.
    EXPECT_TRUE(CDTU::GetListingItemValue("x", 1, out, &length, 423));
    EXPECT_TRUE(CDTU::GetListingItemValue("x", 1, out, &length, -1));
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(length, 77);
}
