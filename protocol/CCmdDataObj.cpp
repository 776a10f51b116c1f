/*
 * Builds and parses the firmware-transfer frames on top of BuildFrameWithId and ValidateFrame. The
 * builders lay out a big-endian data part and hand it to Build, which checks the sizes. The
 * parsers first call Check, which fills a local work area with the unescaped frame: class at byte
 * 9, command at 10, data length at 11 and 12, data from 13 on. A failure gives 0, except in
 * ParseUpgradeReady, where 0 can be a status and -1 is used.
 */
#include "protocol/CCmdDataObj.h"

#include "protocol/Frame.h"

#include <cstring>

#include "linkservice/FramePrimitives.h"

namespace protocol {

namespace {

// Header (13) and trailer (2) around the data of every frame.
constexpr int kFrameOverhead = 15;
// The largest data part the centre sends: block index and 1024 bytes.
constexpr int kMaxBuiltData = 2 + kUpgradeBlockBytes;

// Bits above the low 16 are dropped, which Put32 relies on for its second half: 0x12345678 becomes
// 12 34, then 56 78.
void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, v >> 16);
    Put16(p + 2, v);
}

uint32_t Get16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }

uint32_t Get32(const uint8_t* p) { return (Get16(p) << 16) | Get16(p + 2); }

} // namespace

CCmdDataObj::CCmdDataObj() : startFlag(kFrameFlag), version(1), endFlag(kFrameFlag) {}

CCmdDataObj::~CCmdDataObj() = default;

int CCmdDataObj::Build(uint8_t cmd, const uint8_t id[4], const uint8_t* data, int n, uint8_t* out,
                       int room) const
{
    if (n < 0 || n > kMaxBuiltData || !out)
        return 0;
    const int m = n + kFrameOverhead;
    // A first test on the unescaped size: a stop frame has 1 + 15 = 16 bytes and needs a room of
    // at least 17. Escaping can lengthen the frame, so BuildFrameWithId is given the room as well.
    if (room <= m)
        return 0;
    return BuildFrameWithId(out, room, version, id, kUpgradeClassCentre, cmd, data, n);
}

int CCmdDataObj::BuildUpgradeResponse(uint8_t* out, int room, const UpgradeResponse* r) const
{
    if (!r)
        return 0;
    uint8_t data[10];
    int n = 1;
    data[0] = r->status;
    if (r->status == kUpgradeAccepted) {
        data[1] = 0;
        data[2] = 0;
        data[3] = r->window;
        Put16(data + 4, r->blockSize);
        Put32(data + 6, r->fileSize + 1u);
        n = 10;
    }
    return Build(kUpgradeCmdRequest, r->deviceId, data, n, out, room);
}

int CCmdDataObj::BuildDataBlock(const uint8_t* data, int k, int blockIndex, const uint8_t id[4], uint8_t* out,
                                int room) const
{
    // A block of 0 bytes is allowed, even with null data; its frame carries the index alone.
    if (k < 0 || k > kUpgradeBlockBytes || (k > 0 && !data))
        return 0;
    uint8_t body[kMaxBuiltData];
    // The index wraps at 16 bits: block 65536 is sent as 0.
    Put16(body, static_cast<uint32_t>(blockIndex) & 0xFFFFu);
    if (k > 0)
        std::memcpy(body + 2, data, static_cast<size_t>(k));
    return Build(kUpgradeCmdBlock, id, body, k + 2, out, room);
}

int CCmdDataObj::BuildStop(const uint8_t id[4], uint8_t value, uint8_t* out, int room) const
{
    return Build(kUpgradeCmdStop, id, &value, 1, out, room);
}

bool CCmdDataObj::Check(const uint8_t* frame, int len, uint8_t cmd, uint8_t work[], int* dataLength)
{
    if (!frame || len <= 0)
        return false;
    const int m = ValidateFrame(frame, len, work, kUpgradeParseRoom);
    // Anything shorter than header and trailer lacks the fields read below.
    if (m < kFrameOverhead)
        return false;
    if (work[9] != kUpgradeClassDevice || work[10] != cmd)
        return false;
    // No field is read from outside the frame, whatever the message's own length test.
    *dataLength = static_cast<int>(Get16(work + 11));
    // A data length of 3 needs a frame of at least 18 bytes. The length is stored even when this
    // test fails, so callers use it only after true.
    return m >= kFrameOverhead + *dataLength;
}

int CCmdDataObj::ParseUpgradeRequest(const uint8_t* frame, int len, UpgradeRequest* out) const
{
    uint8_t work[kFrameWorkArea];
    int n = 0;
    if (!out || !Check(frame, len, kUpgradeCmdRequest, work, &n))
        return 0;
    // The fields read below end at data byte 46, inside this minimum. Data byte 5 is skipped.
    if (n < kUpgradeRequestMinData)
        return 0;
    const uint8_t* d = work + 13;
    out->kind = d[0];
    out->startOffset = Get32(d + 1);
    out->window = d[6];
    std::memcpy(out->versionName, d + 7, kUpgradeVersionName);
    out->versionName[kUpgradeVersionName] = 0;
    std::memcpy(out->deviceId, work + 5, 4);
    return 1;
}

int CCmdDataObj::ParseUpgradeReady(const uint8_t* frame, int len) const
{
    uint8_t work[kFrameWorkArea];
    int n = 0;
    if (!Check(frame, len, kUpgradeCmdReady, work, &n))
        return -1;
    // Only the low byte of the data length is the message's test.
    if ((n & 0xFF) != 1)
        return -1;
    // The low byte of 1 rules out an empty data part, so this byte exists; a length of 257 passes
    // as well. A status of 0xFE is returned as -2.
    return static_cast<int8_t>(work[13]);
}

int CCmdDataObj::ParseBlockAck(const uint8_t* frame, int len, int* status, int* block) const
{
    uint8_t work[kFrameWorkArea];
    int n = 0;
    if (!status || !block || !Check(frame, len, kUpgradeCmdBlock, work, &n))
        return 0;
    if (n != 3)
        return 0;
    *status = static_cast<int8_t>(work[13]);
    *block = static_cast<int>(Get16(work + 14));
    return 1;
}

int CCmdDataObj::ParseUpgradeFinished(const uint8_t* frame, int len) const
{
    uint8_t work[kFrameWorkArea];
    int n = 0;
    if (!Check(frame, len, kUpgradeCmdStop, work, &n))
        return 0;
    return n == 1 ? 1 : 0;
}

} // namespace protocol
