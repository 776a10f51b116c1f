// Data reports, channel-query answers and alarm records, whatever their bytes: the
// decoders read only what arrived, and a row always has its columns.
//
// Input: byte 0 chooses the mode and whether the query dialog is open (for the decoded
// device); the rest is the frame's data.
#include "FuzzDisplay.h"
#include "protocol/Decode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const uint8_t mode = data[0];
    // An exact-size copy, so that a read past the data is caught.
    const std::vector<uint8_t> d(data + 1, data + size);
    const uint8_t* p = d.empty() ? nullptr : d.data();
    const int n = int(d.size());
    static FuzzDisplay display;
    protocol::QueryOpenFlag.store(mode & 2 ? 1 : 0);
    protocol::QueryDevice.Name("12345678");   // the dialog, when open, is the decoded device's
    protocol::IoStateMap.clear();
    const protocol::IoStateRecord r =
        protocol::DecodeIoState(display, "12345678", p, n, mode & 1 ? protocol::kChannelQueryMode : protocol::kDataReportMode);
    const std::vector<std::string> row = protocol::IoStateRow(r);
    if (!row.empty() && row.size() != size_t(protocol::kIoRowColumns))
        std::abort();
    const bool added = protocol::AddAlarmRow(display, "12345678", p, n);
    if (added != (n >= 11))
        std::abort();
    return 0;
}
