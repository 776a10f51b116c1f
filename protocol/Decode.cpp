#include "protocol/Decode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "protocol/Text.h"

namespace protocol {

std::map<std::string, IoStateRecord> IoStateMap;

namespace {

// Reads the frame data and nothing beyond it: bytes past the end read as 0.
class Reader {
public:
    // Null data counts as length 0, so every read then gives 0.
    Reader(const uint8_t* data, int length) : data_(data), length_(data ? length : 0) {}
    uint8_t Byte(int at) const { return at >= 0 && at < length_ ? data_[at] : 0; }
    uint32_t U32(int at) const
    {
        // Big-endian; a value cut off by the end of the data gets zeros for its missing low bytes.
        return (uint32_t(Byte(at)) << 24) | (uint32_t(Byte(at + 1)) << 16) |
               (uint32_t(Byte(at + 2)) << 8) | uint32_t(Byte(at + 3));
    }

private:
    const uint8_t* data_;
    int length_;
};

// Decimal digits of v at p; returns the end.
char* WriteDecimal(char* p, long long v)
{
    unsigned long long m = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    if (v < 0)
        *p++ = '-';
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

char* WriteTwoDigits(char* p, int v)
{
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
    return p;
}

// "%d-%02d-%02d %02d:%02d:%02d" of the broken-down time into `out` (its storage kept).
void AssignTm(std::string& out, const std::tm& tm)
{
    const int fields[] = {tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    for (const int f : fields) {
        if (f < 0 || f > 99) {
            char buf[64];
            const int n = std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
            out.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
            return;
        }
    }
    char buf[40];
    char* p = WriteDecimal(buf, static_cast<long long>(tm.tm_year) + 1900);
    const char separators[] = {'-', '-', ' ', ':', ':'};
    for (int i = 0; i < 5; ++i) {
        *p++ = separators[i];
        p = WriteTwoDigits(p, fields[i]);
    }
    out.assign(buf, static_cast<size_t>(p - buf));
}

// "%d" of v into `out` (its storage kept).
void AssignDecimal(std::string& out, int32_t v)
{
    char buf[16];
    out.assign(buf, static_cast<size_t>(WriteDecimal(buf, v) - buf));
}

std::time_t DeviceEpoch();
void AssignDeviceTime(std::string& out, std::time_t epoch, uint32_t secondsSince2000);

// Decodes the groups of one kind from `pos` on; returns whether a sample was decoded.
// `sampleText(out, at)` writes the first text of a sample from its first byte's offset.
template <typename SampleText>
bool DecodeGroups(const Reader& r, int& pos, IoChannels& ch, int sampleSize, std::time_t epoch,
                  SampleText sampleText)
{
    bool any = false;
    ch.groupCount = r.Byte(pos++);
    for (int g = 0; g < ch.groupCount; ++g) {
        const int channel = r.Byte(pos++);
        if (channel > 8)
            continue;
        ch.marks[channel] = '1';
        const int count = r.Byte(pos++);
        ch.counts[channel] = count;
        if (count > kMaxSamples)
            continue;
        for (int s = 0; s < count; ++s) {
            sampleText(ch.levelOrValue[channel][s], pos);
            AssignDeviceTime(ch.times[channel][s], epoch, r.U32(pos + sampleSize - 4));
            pos += sampleSize;
            any = true;
        }
        ch.written[channel] = std::max(ch.written[channel], count);
    }
    return any;
}

} // namespace

namespace {

// The zone as this thread last looked at it. mktime looks at the zone file again on
// every call (a stat per sample), so each thread keeps local midnight of 2000-01-01,
// where device times count from, and makes it again only when TZ changes. The samples of
// a report, and the reports of many devices within a second, mostly carry the same time:
// the text of the last second converted is kept too, for as long as the zone stays.
struct LocalZone {
    bool known = false;
    bool zoneSet = false;
    std::string zone;
    std::time_t epoch = 0;
    bool secondKnown = false;
    std::time_t second = 0;
    std::string secondText;
};

LocalZone& ThreadZone()
{
    thread_local LocalZone z;
    return z;
}

std::time_t DeviceEpoch()
{
    LocalZone& z = ThreadZone();
    const char* tz = std::getenv("TZ");
    if (!z.known || z.zoneSet != (tz != nullptr) || (tz != nullptr && z.zone != tz)) {
        std::tm base{};
        base.tm_year = 100;
        base.tm_mon = 0;
        base.tm_mday = 1;
        base.tm_isdst = -1;
        z.epoch = std::mktime(&base);
        z.known = true;
        z.zoneSet = tz != nullptr;
        z.zone = tz != nullptr ? tz : "";
        z.secondKnown = false;
    }
    return z.epoch;
}

} // namespace

namespace {

// `epoch` is what DeviceEpoch gave just before on this thread.
void AssignDeviceTime(std::string& out, std::time_t epoch, uint32_t secondsSince2000)
{
    LocalZone& z = ThreadZone();
    const std::time_t t = epoch + static_cast<std::time_t>(secondsSince2000);
    if (!z.secondKnown || z.second != t) {
        std::tm tm{};
        localtime_r(&t, &tm);
        AssignTm(z.secondText, tm);
        z.second = t;
        z.secondKnown = true;
    }
    out.assign(z.secondText);
}

// The two level texts in the language of the moment, looked up again when it changes.
struct LevelTexts {
    int language = -1;
    std::string high;
    std::string low;
};

const LevelTexts& ThreadLevelTexts()
{
    thread_local LevelTexts texts;
    const int language = LanguageFlag.load();
    if (texts.language != language) {
        texts.high = Pick("高电平", "High level");
        texts.low = Pick("低电平", "Low level");
        texts.language = language;
    }
    return texts;
}

// Empties the texts an earlier decode wrote, keeping their storage, and the counts and marks.
void ClearChannels(IoChannels& ch)
{
    for (int c = 0; c <= 8; ++c) {
        for (int s = 0; s < ch.written[c]; ++s) {
            ch.levelOrValue[c][s].clear();
            ch.times[c][s].clear();
        }
    }
    ch.groupCount = 0;
    ch.marks = {};
    ch.counts = {};
    ch.written = {};
}

} // namespace

std::string FormatDeviceTime(uint32_t secondsSince2000)
{
    std::string out;
    AssignDeviceTime(out, DeviceEpoch(), secondsSince2000);
    return out;
}

std::string FormatUnixTime(int64_t secondsSince1970)
{
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::string out;
    AssignTm(out, tm);
    return out;
}

std::vector<std::string> IoStateRow(const IoStateRecord& record)
{
    std::vector<std::string> row(kIoRowColumns);
    row[0] = record.id;
    bool any = false;
    // Each channel takes two columns, value and time of its last sample. Digital channel 3 fills
    // columns 5 and 6, analog channel 3 fills 21 and 22.
    auto fill = [&](const IoChannels& ch, int firstColumn) {
        for (int c = 1; c <= 8; ++c) {
            const int count = ch.counts[c];
            // DecodeGroups stores a count before testing it against the limit, so a count above
            // kMaxSamples can stand here with no samples behind it.
            if (count >= 1 && count <= kMaxSamples) {
                row[firstColumn + 2 * (c - 1)] = ch.levelOrValue[c][count - 1];
                row[firstColumn + 2 * (c - 1) + 1] = ch.times[c][count - 1];
            }
        }
    };
    // Starts at channel 0, unlike the fill above, so samples in channel 0 alone still give a row.
    for (int c = 0; c <= 8; ++c)
        any = any || (record.digital.counts[c] >= 1 && record.digital.counts[c] <= kMaxSamples) ||
              (record.analog.counts[c] >= 1 && record.analog.counts[c] <= kMaxSamples);
    if (!any)
        return {};
    fill(record.digital, 1);
    fill(record.analog, 17);
    return row;
}

IoStateRecord DecodeIoState(IDisplay& display, const std::string& idText, const uint8_t data[],
                            int length, int mode)
{
    IoStateRecord rec;
    DecodeIoState(display, idText, data, length, mode, rec);
    return rec;
}

void DecodeIoState(IDisplay& display, const std::string& idText, const uint8_t data[], int length,
                   int mode, IoStateRecord& rec)
{
    const Reader r(data, length);
    ClearChannels(rec.digital);
    ClearChannels(rec.analog);
    rec.id = idText;
    int pos = 1;
    // The level texts are looked up once a report, and only when it has a digital sample.
    const LevelTexts* levels = nullptr;
    // The zone is looked at once a report, not once a sample.
    const std::time_t epoch = DeviceEpoch();
    bool any = DecodeGroups(r, pos, rec.digital, 5, epoch, [&](std::string& out, int at) {
        if (!levels)
            levels = &ThreadLevelTexts();
        out.assign(r.Byte(at) == 1 ? levels->high : levels->low);
    });
    any = DecodeGroups(r, pos, rec.analog, 8, epoch, [&](std::string& out, int at) {
              AssignDecimal(out, static_cast<int32_t>(r.U32(at)));
          }) || any;

    if (!any) {
        if (mode == kChannelQueryMode && QueryDialogTakes(idText))
            display.AddQueryLog(Pick("查询采集信息返回成功! 无有效数据.....\r\n",
                                     "Query acquisition information return successful !\r\n No valid data.....\r\n\r\n"));
        return;
    }
    // Samples decoded only in a channel 0 group give a row whose channel columns are empty.
    std::vector<std::string> row = IoStateRow(rec);
    if (row.empty()) {
        row.assign(kIoRowColumns, std::string());
        row[0] = idText;
    }
    if (mode == kChannelQueryMode) {
        IoStateMap.try_emplace(idText, rec);
        if (QueryDialogTakes(idText))
            display.AppendListRow(ReportList::Query, row, kQueryListLimit);
        display.AppendListRow(ReportList::ReturnData, row, kReturnListLimitQuery);
        if (QueryDialogTakes(idText))
            display.AddQueryLog(Pick("查询采集信息返回成功! !\r\n",
                                     "Query acquisition information return successful !! \r\n"));
    } else {
        display.AppendListRow(ReportList::ReturnData, std::move(row), kReturnListLimitReport);
    }
}

bool AddAlarmRow(IDisplay& display, const std::string& idText, const uint8_t data[], int length)
{
    // The time field takes bytes 7 to 10, so 11 bytes are the least that hold an alarm.
    if (!data || length < 11)
        return false;
    const Reader r(data, length);
    std::string kind;
    // An unknown kind, like a channel outside 1 to 8 below, leaves its column empty; the row is
    // still added.
    switch (r.Byte(1)) {
    case 0: kind = Pick("数字通道", "Digital channel"); break;
    case 1: kind = Pick("模拟通道", "Analog channel"); break;
    case 2: kind = Pick("计数器", "Counter"); break;
    default: break;
    }
    std::string channel;
    const int c = r.Byte(2);
    if (c >= 1 && c <= 8)
        channel = Pick("通道", "Channel ") + std::to_string(c);
    std::vector<std::string> row{idText, kind, channel,
                                 FormatText("%d", static_cast<int32_t>(r.U32(3))),
                                 FormatDeviceTime(r.U32(7))};
    display.AppendListRow(ReportList::Alarm, std::move(row), kAlarmListLimit);
    return true;
}

int CopyNulToBlank(const uint8_t src[], int n, char dst[], int dstSize)
{
    if (!dst || dstSize <= 0)
        return 0;
    if (!src || n < 0)
        n = 0;
    // One place is kept for the closing NUL: 10 bytes into a buffer of 8 copy 7 and return 7.
    if (n > dstSize - 1)
        n = dstSize - 1;
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] == 0 ? ' ' : static_cast<char>(src[i]);
    dst[n] = 0;
    return n;
}

std::string CopyNulToBlank(const uint8_t src[], int n)
{
    if (!src || n <= 0)
        return {};
    // Built with an explicit length, because a construction from the pointer alone would end at
    // the first NUL. The bytes 41 00 42 become "A B".
    std::string out(reinterpret_cast<const char*>(src), static_cast<size_t>(n));
    for (char& ch : out)
        if (ch == 0)
            ch = ' ';
    return out;
}

} // namespace protocol
