#include <gtest/gtest.h>

#include "protocol/DeviceId.h"

using namespace protocol;

namespace {

// One table row serves both parsers: result is compared with the int of DeviceIdToKey, and as
// result == 1 with the bool of CheckDeviceId.
struct KeyCase {
    const char* text;
    int result;
    uint32_t key;   // expected key when result is 1
};

TEST(DeviceIdToKey, AcceptsExactlyEightLeadingHexDigits)
{
    const KeyCase cases[] = {
        {"12345678", 1, 0x12345678},
        {"0000abcd", 1, 0x0000ABCD},
        {"0000ABCD", 1, 0x0000ABCD},
        {"ffffffff", 1, 0xFFFFFFFF},
        {"123456789", 1, 0x12345678},   // characters after the eighth are ignored
        {"12345678zz", 1, 0x12345678},
        {"1234567", 0, 0},              // 7 characters
        {"", 0, 0},
        {"1234567g", 0, 0},
        {"g2345678", 0, 0},
        {" 2345678", 0, 0},
        {"1234-678", 0, 0},
    };
    for (const auto& c : cases) {
        // The key starts at a value no accepted row expects, so a refused text such as "1234567"
        // must leave the caller's key as it was; writing 0 on failure would fail here.
        uint32_t key = 0xDEADBEEF;
        EXPECT_EQ(DeviceIdToKey(c.text, key), c.result) << c.text;
        EXPECT_EQ(key, c.result ? c.key : 0xDEADBEEF) << c.text;
    }
}

TEST(CheckDeviceId, AcceptsExactlyEightHexDigitsAndNothingAfterThem)
{
    const KeyCase cases[] = {
        {"12345678", 1, 0x12345678}, {"0000ABCD", 1, 0x0000ABCD}, {"123456789", 0, 0},
        {"12345678 ", 0, 0},         {"1234567", 0, 0},           {"1234567g", 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t key = 0xDEADBEEF;
        EXPECT_EQ(CheckDeviceId(c.text, key), c.result == 1) << c.text;
        EXPECT_EQ(key, c.result ? c.key : 0xDEADBEEF) << c.text;
    }
}

TEST(DeviceIdToKey, StopsAtAnEmbeddedZero)
{
    // The literal is split because "\0678" would be read as the octal escape \067 and an 8. The
    // explicit length 8 keeps the zero and the three digits behind it in the string.
    const std::string text("1234\0" "678", 8);
    uint32_t key = 7;
    EXPECT_EQ(DeviceIdToKey(text, key), 0);
    EXPECT_EQ(key, 7u);
}

struct BcdCase {
    const char* text;
    DeviceIdBcd bcd;
};

TEST(IdTextToBcd, PacksTheDecimalReading)
{
    const BcdCase cases[] = {
        {"12345678", {0x12, 0x34, 0x56, 0x78}},
        {"00000001", {0x00, 0x00, 0x00, 0x01}},
        {"0000abcd", {0x00, 0x00, 0x00, 0x00}},   // digits stop at the letter: 0
        {"abcd1234", {0x00, 0x00, 0x00, 0x00}},
        {"99999999", {0x99, 0x99, 0x99, 0x99}},
        {"1234", {0x00, 0x00, 0x12, 0x34}},
        {"12ab5678", {0x00, 0x00, 0x00, 0x12}},
        {"123456789", {0x12, 0x34, 0x56, 0x78}}, // at most 8 characters are read
        {"", {0, 0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IdTextToBcd(c.text), c.bcd) << c.text;
}

TEST(DeviceIdForms, AgreeForDecimalDeviceNumbers)
{
    for (uint32_t key : {0x12345678u, 0x00000001u, 0x90000009u, 0x00102030u}) {
        const std::string text = KeyToIdText(key);
        ASSERT_EQ(text.size(), 8u);
        uint32_t back = 0;
        ASSERT_EQ(DeviceIdToKey(text, back), 1);
        EXPECT_EQ(back, key);
        const DeviceIdBcd bcd = IdTextToBcd(text);
        EXPECT_EQ(bcd, (DeviceIdBcd{uint8_t(key >> 24), uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)}));
    }
    EXPECT_EQ(KeyToIdText(0xABCD), "0000abcd");
    EXPECT_EQ(KeyToIdText(0xFEDCBA98u), "fedcba98");
}

} // namespace
