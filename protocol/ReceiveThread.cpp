#include "protocol/ReceiveThread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/sys/Memory.h"
#include "protocol/Decode.h"
#include "protocol/DeviceId.h"
#include "protocol/FirmwareServer.h"
#include "protocol/Messages.h"
#include "protocol/ReplyBuffer.h"
#include "protocol/Text.h"
#include "protocol/Transport.h"

namespace protocol {

namespace {

// Spans shorter than this are lone flags or fragments: their closing flag opens the next span.
constexpr int kShortSpan = 13;
// The answer buffer: the longest answer (two data bytes, every inner byte escaped) fits.
constexpr int kAnswerBuffer = 50;
// The version text of a 50 35 answer is cut here.
constexpr int kVersionTextLength = 40;

// Read afresh at each call, so a change of mode applies from the next frame on.
bool Tcp() { return TcpModeFlag.load() != 0; }

// The bytes are widened to unsigned before the shift, since a first byte of 0x80 or more would
// otherwise reach the sign bit of an int. The bytes 00 00 01 02 give 258. Four bytes are read
// whatever the length of the data.
uint32_t BigEndian32(const uint8_t d[])
{
    return (uint32_t{d[0]} << 24) | (uint32_t{d[1]} << 16) | (uint32_t{d[2]} << 8) | uint32_t{d[3]};
}

// Copies up to the first NUL, so the caller must make sure that there is one.
std::string Text(const uint8_t d[]) { return std::string(reinterpret_cast<const char*>(d)); }

} // namespace

// The record being processed: every span cut while it is processed belongs to its device.
struct ReceiveDispatcher::Current {
    uint32_t key;
    std::string idText;
    DeviceIdBcd bcd;
    // Borrowed from the caller of ProcessRecord and valid only during that call; AppendReply gets
    // these bytes when a span cannot be parsed.
    const uint8_t* bytes;
    int length;
};

ReceiveDispatcher::Link ReceiveDispatcher::ServiceLink() { return Link{&SendToDevice, &ServiceCloseConnection}; }

ReceiveDispatcher::ReceiveDispatcher(IDisplay& display, Link link) : display_(display), link_(link) {}

ReceiveDispatcher::~ReceiveDispatcher() = default;

void ReceiveDispatcher::ProcessRecord(uint32_t deviceKey, const uint8_t bytes[], int length)
{
    if (!bytes || length <= 0)
        return;
    Current rec{deviceKey, KeyToIdText(deviceKey), {}, bytes, length};
    bool fresh = false;
    Device& device = devices_.FindOrInsert(deviceKey, fresh);
    if (fresh)
        device.bcd = IdTextToBcd(rec.idText);
    rec.bcd = device.bcd;
    device.seen = true;
    device.departing = false;
    if (!device.ring) {
        device.ring = spare_ ? std::move(spare_) : std::make_unique<ReceiveRing>();
        ++ringCount_;
    }
    // Nothing a span's dispatch calls adds or removes a device: `device` holds to the end.
    ReceiveRing& ring = *device.ring;

    // A record may be longer than the ring holds: it goes in as pieces that fit, and the
    // spans of each piece are cut before the next goes in, so no complete frame is lost.
    int offset = 0;
    while (offset < length) {
        const int room = ReceiveRing::kCapacity - ring.Unread();
        const int piece = std::min(length - offset, room > 0 ? room : ReceiveRing::kCapacity);
        ring.RingPut(bytes + offset, piece);
        offset += piece;
        for (;;) {
            const int n = ring.RingGetFrame(span_, ReceiveRing::kMaxSpan);
            if (n == 0)
                break;
            if (n < kShortSpan)
                ring.RingUnget();
            DispatchSpan(rec, span_, n);
        }
    }
    // Only a partial frame keeps the ring with the device.
    if (!ring.HoldsPartialFrame()) {
        ring.ResetAt(0);
        spare_ = std::move(device.ring);
        --ringCount_;
    }
}

uint64_t ReceiveDispatcher::PostSighting(DeviceSighting sighting)
{
    std::lock_guard<std::mutex> lock(sightingLock_);
    postedSighting_ = std::move(sighting);
    // The flag is raised under the lock that TakeSighting holds to clear it, so a sighting posted
    // during a take is not lost. A replaced sighting still uses up its number: after two posts
    // without a take, the next take applies number 2.
    sightingWaiting_.store(true, std::memory_order_release);
    return ++postedNumber_;
}

void ReceiveDispatcher::TakeSighting()
{
    // This check without the lock keeps an ordinary turn down to one atomic load.
    if (sightingWaiting_.load(std::memory_order_acquire)) {
        std::optional<DeviceSighting> sighting;
        {
            std::lock_guard<std::mutex> lock(sightingLock_);
            // Only the swap happens under the lock. The sighting is applied after it is dropped,
            // so the posting thread does not wait for a walk over all devices.
            sighting.swap(postedSighting_);
            appliedSighting_ = postedNumber_;
            sightingWaiting_.store(false, std::memory_order_relaxed);
        }
        if (sighting)
            ApplySighting(*sighting);
        // With departures pending, publishing is left to ReleaseDeparted after the last batch, so
        // the published number never runs ahead of its releases.
        if (departing_.empty())
            PublishEntries();
    }
    if (!departing_.empty())
        ReleaseDeparted();
}

// The flag keeps a key from being queued again while its departure stands. A device that came back
// and departed again can be in the queue twice; ReleaseDeparted tolerates that.
void ReceiveDispatcher::Depart(uint32_t key, Device& device)
{
    if (device.departing)
        return;
    device.departing = true;
    departing_.push_back(key);
}

void ReceiveDispatcher::ApplySighting(const DeviceSighting& sighting)
{
    // Taken off-line by the refresh: gone unless it sent something since (it came back).
    for (const uint32_t key : sighting.offline) {
        Device* device = devices_.Find(key);
        if (device && !device->seen)
            Depart(key, *device);
    }
    // Shown on-line: seen now, and staying.
    for (const uint32_t key : sighting.online) {
        if (Device* device = devices_.Find(key)) {
            device->seen = true;
            device->departing = false;
        }
    }
    // Neither: gone once the off-line time has passed since it was last seen.
    devices_.ForEach([&](uint32_t key, Device& device) {
        if (device.seen) {
            device.seen = false;
            device.lastSeen = sighting.now;
        } else if (sighting.now - device.lastSeen >= sighting.offlineSeconds) {
            Depart(key, device);
        }
    });
}

void ReceiveDispatcher::ReleaseDeparted()
{
    std::vector<uint32_t> released;
    released.reserve(kReleasesPerTurn);
    while (!departing_.empty() && released.size() < kReleasesPerTurn) {
        const uint32_t key = departing_.back();
        departing_.pop_back();
        const Device* device = devices_.Find(key);
        if (!device || !device->departing)
            continue;  // it came back meanwhile
        const std::string idText = KeyToIdText(key);
        IoStateMap.erase(idText);
        ReleaseUpgradeSession(idText);
        if (device->ring)
            --ringCount_;
        devices_.Erase(key);
        released.push_back(key);
    }
    ReleaseReplies(released);
    releasedSinceTrim_ += released.size();
    if (departing_.empty()) {
        // What many departed devices held lies in small blocks all over the heap, which
        // the allocator would keep: give its pages back. A few are left for reuse.
        if (releasedSinceTrim_ >= kReleasesPerTurn) {
            platform::ReturnFreeMemory();
            releasedSinceTrim_ = 0;
        }
        PublishEntries();
    }
}

void ReceiveDispatcher::PublishEntries()
{
    published_.devices.store(devices_.size(), std::memory_order_relaxed);
    published_.rings.store(ringCount_, std::memory_order_relaxed);
    published_.replies.store(ReplyBufferCount(), std::memory_order_relaxed);
    published_.ioStates.store(IoStateMap.size(), std::memory_order_relaxed);
    published_.sessions.store(UpgradeSessionMap.size(), std::memory_order_relaxed);
    // Stored last with release order, to pair with the acquire load in Entries: a reader that sees
    // this number also sees counts at least as new.
    published_.sighting.store(appliedSighting_, std::memory_order_release);
}

DeviceEntryCounts ReceiveDispatcher::Entries() const
{
    DeviceEntryCounts c;
    // Must be loaded first, because the acquire is what makes the counts read after it no older
    // than this number.
    c.sighting = published_.sighting.load(std::memory_order_acquire);
    c.devices = published_.devices.load(std::memory_order_relaxed);
    c.rings = published_.rings.load(std::memory_order_relaxed);
    c.replies = published_.replies.load(std::memory_order_relaxed);
    c.ioStates = published_.ioStates.load(std::memory_order_relaxed);
    c.sessions = published_.sessions.load(std::memory_order_relaxed);
    return c;
}

void ReceiveDispatcher::DispatchSpan(const Current& rec, const uint8_t span[], int spanLength)
{
    // The firmware server sees every span first; its four messages end there.
    const UpgradeIo io{display_, link_.send};
    if (HandleUpgradeFrame(span, spanLength, rec.idText, rec.key, rec.bcd.data(), FindUpgradeSession(rec.idText),
                           io))
        return;

    // Handlers read a few bytes past short data (a counter, a version text) as zeros, and
    // write nothing but zeros past it: clearing what the last frame's data filled leaves
    // the whole buffer 0 beyond this frame's data.
    std::memset(data_, 0, dataWritten_);
    dataWritten_ = 0;
    int dataLength = 0;
    uint8_t cls = 0;
    uint8_t cmd = 0;
    const int n = ParseFrame(span, spanLength, data_, &dataLength, &cls, &cmd);
    if (n < 0) {
        // Not a frame: the whole record, as it arrived, joins the reply text.
        AppendReply(rec.key, rec.bytes, rec.length);
        return;
    }
    dataWritten_ = static_cast<size_t>(n);
    const bool replyText = IsReplyText(cls, cmd);
    DispatchFrame(rec, cls, cmd, data_, n);
    if (replyText)
        AppendReply(rec.key, data_, n);
}

void ReceiveDispatcher::Answer(const Current& rec, uint8_t cls, uint8_t cmd, const uint8_t d[], int n)
{
    uint8_t out[kAnswerBuffer] = {};
    const int len = BuildAnswer(out, sizeof out, cls, cmd, d, n, rec.bcd.data());
    if (len > 0)
        link_.send(rec.key, static_cast<uint16_t>(len), out);
}

void ReceiveDispatcher::DispatchFrame(const Current& rec, uint8_t cls, uint8_t cmd, uint8_t d[], int n)
{
    using namespace msgcmd;
    const char* id = rec.idText.c_str();

    if (cls == msgclass::kDevice) {
        switch (cmd) {
        case kChannelQuery:
            DecodeIoState(display_, rec.idText, d, n, kChannelQueryMode, ioState_);
            return;
        case kDataReport:
            Answer(rec, cls, cmd, d, n);
            DecodeIoState(display_, rec.idText, d, n, kDataReportMode, ioState_);
            return;
        case kCounterQuery:
            if (QueryDialogTakes(rec.key)) {
                display_.AddQueryLog(Pick("查询计数器返回成功!\r\n", "Query Counter Return Success!\r\n"));
                // The counter is unsigned: shown as such, never as a negative number.
                display_.SetQueryCounterText(FormatText("%u", BigEndian32(d)));
            }
            return;
        case kTransparentFromDevice:
            d[n] = 0;
            {
                // The two transports' English lines differ only in the separator before Length.
                const char* en = Tcp() ? "-->Receive Transparent transmission Data From ID：%8.8x ,Length:%d，Data：\n%s"
                                       : "-->Receive Transparent transmission Data From ID：%8.8x，Length:%d，Data：\n%s";
                display_.AddLog(FormatText(Pick("-->收到ID：%8.8x发来的透传数据，长度为:%d，数据为：\n%s", en).c_str(),
                                           rec.key, n, Text(d).c_str()));
            }
            return;
        case kQueryVersion:
            d[kVersionTextLength] = 0;
            if (UpgradeDialogTakes(rec.key)) {
                display_.SetUpgradeVersionText(Text(d));
                display_.AppendUpgradeLog(
                    Pick("查询软件版本返回成功\r\n", "Query Program Version Return Success\r\n"));
            } else {
                display_.AddLog(FormatText(Pick("查询软件版本返回成功,APP版本为：%s",
                                                "Query Program Version Return Success,APP Version is：%s")
                                               .c_str(),
                                           Text(d).c_str()));
            }
            return;
        case kResetDevice:
            display_.AddLog(FormatText(Pick("设备%s重启成功", "Device %s Reset Success").c_str(), id));
            if (Tcp())
                link_.close(rec.key);
            return;
        case kAtCommand:
            if (ConfigLogTakes(rec.key))
                display_.AppendConfigLog(CopyNulToBlank(d, n));
            return;
        case kSetUpgradeParams: {
            std::string text;
            switch (d[0]) {
            case 0:
                text = FormatText(Pick("设备%s设置升级参数失败\r\n", "Device %s Setup Upgrade Failed!\r\n").c_str(), id);
                break;
            case 1:
                text = FormatText(Pick("设备%s设置升级参数成功\r\n", "Device %s Setup Upgrade Success\r\n").c_str(), id);
                break;
            case 2:
                text = FormatText(
                    Pick("设备%s要更新的版本不是最新\r\n", "Device %s upgrade version is not the newest\r\n").c_str(), id);
                break;
            default:
                break;
            }
            if (UpgradeDialogTakes(rec.key))
                display_.AppendUpgradeLog(text);
            display_.AddLog(text);
            return;
        }
        case kRelayControl: {
            std::string text;
            if (d[0] == 0)
                text = FormatText(Pick("往设备%s发送光耦输出与继电器控制返回失败\r\n",
                                       "Send Optocoupler and Relay Control To %s Return Failed!\r\n")
                                      .c_str(),
                                  id);
            else if (d[0] == 1)
                text = FormatText(Pick("往设备%s发送光耦输出与继电器控制返回成功\r\n",
                                       "Send Optocoupler and Relay Control To %s Return Success\r\n")
                                      .c_str(),
                                  id);
            display_.AddLog(text);
            return;
        }
        case kHeartbeat:
            Answer(rec, cls, cmd, d, n);
            return;
        case kAlarmReport:
            Answer(rec, cls, cmd, d, n);
            AddAlarmRow(display_, rec.idText, d, n);
            return;
        default:
            return;
        }
    }
    if (cls == msgclass::kUpgradeDevice && cmd == kUpgradeEcho)
        Answer(rec, cls, cmd, d, n);
}

int ReceiveThread(ReceiveDispatcher& dispatcher, const std::atomic<bool>& stop)
{
    ReceivedRecord record;
    // Both flags are read once per turn, so a record already taken is finished before the thread
    // ends.
    while (ServiceRunning.load() == 1 && !stop.load()) {
        // Runs on every turn, idle or busy, so releases go on while records keep coming.
        dispatcher.TakeSighting();
        if (ServiceGetNextData(record) && record.Length() > 0) {
            dispatcher.ProcessRecord(record.DeviceKey(), record.Bytes(), record.Length());
            continue;
        }
        // Only an empty queue waits: a busy queue is drained at full speed.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 1;
}

} // namespace protocol
