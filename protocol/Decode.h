// Decoding of data reports, channel-query answers and alarm records into list rows.
// Runs on the receive thread; rows reach the lists through the display interface.
// Decoders read only the bytes that arrived: bytes at or beyond the given length read as 0.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "protocol/Display.h"

namespace protocol {

// Modes of DecodeIoState.
constexpr int kDataReportMode = 1;
constexpr int kChannelQueryMode = 2;

// Row limits of the lists (the list is emptied before the row that would pass them).
constexpr int kReturnListLimitReport = 1000;
constexpr int kReturnListLimitQuery = 2000;
constexpr int kAlarmListLimit = 2000;
// The query dialog's list holds channel-query answers only: the limit of those in the RTU list.
constexpr int kQueryListLimit = kReturnListLimitQuery;
// Columns of a decoded I/O row: ID, then level/time for digital 1..8, value/time for analog 1..8.
constexpr int kIoRowColumns = 33;
constexpr int kMaxSamples = 10;

// The decoded state of one IoStateData.
struct IoChannels {
    int groupCount = 0;
    std::array<char, 9> marks{};                 // '1' when a group for the channel came
    std::array<int, 9> counts{};
    std::array<std::array<std::string, 11>, 9> levelOrValue;
    std::array<std::array<std::string, 11>, 9> times;
    std::array<int, 9> written{};                // samples of the channel whose texts were set
};
struct IoStateRecord {
    std::string id;
    IoChannels digital;
    IoChannels analog;
};

// DeviceIdText -> the first channel-query answer of each device (written once, never
// read); the entry goes when the device departs. Receive thread only.
extern std::map<std::string, IoStateRecord> IoStateMap;

// A device time (seconds since 2000-01-01 00:00:00 local) as "%d-%02d-%02d %02d:%02d:%02d".
std::string FormatDeviceTime(uint32_t secondsSince2000);
// Seconds since 1970 in local time, same format (the device list's times).
std::string FormatUnixTime(int64_t secondsSince1970);

// Decodes `length` bytes of IoStateData. Mode 1 (data report): appends the row to the
// RTU data list (limit 1000). Mode 2 (channel query): stores the first record per device
// in IoStateMap; while the query dialog is open for this device appends the row to its
// list (limit 2000) and logs the success text; appends the row to the RTU data list
// (limit 2000). Without any sample no row is added (mode 2 with the dialog open for the
// device logs the no-data text). Returns the record.
IoStateRecord DecodeIoState(IDisplay& display, const std::string& idText, const uint8_t data[],
                            int length, int mode);
// The same into `rec`, a fresh record or one an earlier call filled: its texts are emptied
// first and keep their storage, so a thread decoding report after report into one record
// allocates nothing for it.
void DecodeIoState(IDisplay& display, const std::string& idText, const uint8_t data[], int length,
                   int mode, IoStateRecord& rec);

// The row of the decoded record (33 texts), or an empty vector when it has no sample.
std::vector<std::string> IoStateRow(const IoStateRecord& record);

// Appends the alarm row (ID, kind, channel, value, time) to the alarm list (limit 2000)
// for an AlarmRecord of at least 11 bytes; shorter data adds nothing (returns false).
bool AddAlarmRow(IDisplay& display, const std::string& idText, const uint8_t data[], int length);

// Copies at most n bytes of `src` to `dst` (room `dstSize`, which takes the terminating
// zero too), every zero byte turned into a blank. Returns the bytes copied.
int CopyNulToBlank(const uint8_t src[], int n, char dst[], int dstSize);
// The same into a string of exactly n characters.
std::string CopyNulToBlank(const uint8_t src[], int n);

} // namespace protocol
