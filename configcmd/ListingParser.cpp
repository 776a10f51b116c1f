// The parser of the device's configuration listing (its answer to "at+show\r\n"):
// one line per item, the item's label, blanks, the value, CR LF.
#include "configcmd/DTU.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

struct ShortCode {
    const char* test;
    const char* code;
};

// Item 17: the first test found anywhere in the value replaces it.
const ShortCode kWorkModeCodes[] = {
    {"PROT", "PROT"},          {"PUDP TRANS", "PUDP"}, {"SUDP", "SUDP"},   {"TRANSP", "TRNS"},
    {"TCP TRANS-P", "TTCP"},   {"TCP TRANS", "TTRN"},  {"CLIENT", "TLNT"}, {"LONG", "LONG"},
    {"LNGT", "LNGT"},          {"UDP", "TUDP"},        {"TCP CUSTOM", "TCST"}, {"TCP SERVER", "TCPSVR"},
};

// Item 18, the same way.
const ShortCode kActivateCodes[] = {
    {"AUTO", "AUTO"}, {"SMS", "SMSD"}, {"CONTROLABLE", "CTRL"}, {"DATA", "DATA"}, {"MIXD", "MIXD"},
};

constexpr int kWorkModeItem = 17;
constexpr int kActivateItem = 18;
constexpr int kSerialModeItem = 19;

template <size_t N>
void ApplyShortCode(char value[kConfigValueRoom], const ShortCode (&codes)[N])
{
    for (const auto& c : codes) {
        if (std::strstr(value, c.test) != nullptr) {
            std::memset(value, 0, kConfigValueRoom);
            std::memcpy(value, c.code, std::strlen(c.code));
            return;
        }
    }
}

// Item 19 keeps its first, third and last characters. A value shorter than three
// characters has no third one and stays as it is.
void ApplySerialMode(char value[kConfigValueRoom])
{
    const size_t n = std::strlen(value);
    if (n < 3)
        return;
    const char code[4] = {value[0], value[2], value[n - 1], '\0'};
    std::memset(value, 0, kConfigValueRoom);
    std::memcpy(value, code, sizeof code);
}

void RewriteValue(int item, char value[kConfigValueRoom])
{
    if (item == kWorkModeItem)
        ApplyShortCode(value, kWorkModeCodes);
    else if (item == kActivateItem)
        ApplyShortCode(value, kActivateCodes);
    else if (item == kSerialModeItem)
        ApplySerialMode(value);
}

void SetName(ConfigItem& item, const std::string& label)
{
    std::memset(item.name, 0, sizeof item.name);
    std::memcpy(item.name, label.data(), std::min(label.size(), sizeof item.name - 1));
}

} // namespace

void ExtractItemValue(const char* line, int lineLength, const char* label, char* out, int* valueLength, int drop)
{
    int pos = static_cast<int>(std::strlen(label));
    while (pos < lineLength && line[pos] == ' ')
        ++pos;
    const int length = lineLength - pos - drop;
    *valueLength = length;
    out[0] = '\0';
    // The length is tested before anything is copied: a line shorter than its label and
    // the dropped characters gives nothing, an over-long value is not copied at all.
    if (length <= 0 || length > kConfigValueMax)
        return;
    std::memcpy(out, line + pos, static_cast<size_t>(length));
    out[length] = '\0';
}

bool CDTU::GetListingItemValue(const char* line, int lineLength, char* out, int* valueLength, int item)
{
    if (item < 0 || item >= kLabelledItemCount)
        return true;
    ExtractItemValue(line, lineLength, ConfigItemLabel(item).c_str(), out, valueLength, ListingDropCount(item));
    return true;
}

bool CDTU::ParseConfigListing(const char* text, ConfigItem table[kConfigItemCount])
{
    for (int i = 0; i < kConfigItemCount; ++i) {
        std::memset(table[i].value, 0, sizeof table[i].value);
        std::memcpy(table[i].value, kConfigNoExist, sizeof kConfigNoExist);
        table[i].present = 0;
        table[i].number = kConfigNumberParsed;
    }
    if (text == nullptr)
        return true;

    char value[kConfigValueRoom];
    for (int i = 0; i < kLabelledItemCount; ++i) {
        const std::string label = ConfigItemLabel(i);
        SetName(table[i], label);
        // The first occurrence counts, even one inside a longer label or another value.
        const char* found = std::strstr(text, label.c_str());
        if (found == nullptr)
            continue;
        const char* end = std::strstr(found, "\r\n");
        if (end == nullptr)
            continue;
        int length = 0;
        ExtractItemValue(found, static_cast<int>(end - found), label.c_str(), value, &length, ListingDropCount(i));
        if (length > kConfigValueMax)
            return false;
        if (length < 0)
            length = 0;
        std::memset(table[i].value, 0, sizeof table[i].value);
        std::memcpy(table[i].value, value, static_cast<size_t>(length));
        table[i].present = 1;
        RewriteValue(i, table[i].value);
    }
    return true;
}

bool CDTU::ParseWholeConfigListing(const char* text, ConfigItem table[kConfigItemCount])
{
    // About 190 KB: on the heap, not on a worker's stack.
    const auto scratch = std::make_unique<ConfigItem[]>(kConfigItemCount);
    std::copy(table, table + kConfigItemCount, scratch.get());
    if (!ParseConfigListing(text, scratch.get()))
        return false;
    std::copy(scratch.get(), scratch.get() + kConfigItemCount, table);
    return true;
}
