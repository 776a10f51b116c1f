#include "remoteconfig/ConfigWorkers.h"

#include <algorithm>
#include <cstring>

#include "protocol/DeviceId.h"
#include "protocol/Frame.h"
#include "protocol/ReplyBuffer.h"
#include "protocol/Text.h"
#include "protocol/Transport.h"
#include "remoteconfig/ConfigItemWriter.h"

namespace remoteconfig {

std::atomic<int> BusyFlag{0};
std::shared_ptr<ManualResetEvent> RtcSetEvent;

namespace {

constexpr int kReplyWaitMs = 15000;
constexpr int kListingWaitMs = 160000;
constexpr uint32_t kConfirmedPauseMs = 1000;
constexpr char kListingStart[] = "Access Point Name:";
// Frame buffer of the typed command.
constexpr int kCommandFrameRoom = 2000;
constexpr uint32_t kClockStepMs = 100;

} // namespace

// ---- flags and events ------------------------------------------------------------------

BusyMark::BusyMark() { BusyFlag.fetch_add(1); }

BusyMark::~BusyMark() { Release(); }

BusyMark::BusyMark(BusyMark&& other) noexcept : held_(other.held_) { other.held_ = false; }

BusyMark::BusyMark(AdoptTag) {}

BusyMark BusyMark::Adopt() { return BusyMark(AdoptTag{}); }

void BusyMark::Release()
{
    if (held_) {
        held_ = false;
        BusyFlag.fetch_sub(1);
    }
}

bool ManualResetEvent::Set()
{
    std::lock_guard<std::mutex> lock(mu_);
    if (set_ || closed_)
        return false;
    set_ = true;
    cv_.notify_all();
    return true;
}

void ManualResetEvent::Reset()
{
    std::lock_guard<std::mutex> lock(mu_);
    set_ = false;
}

bool ManualResetEvent::IsSet() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return set_;
}

bool ManualResetEvent::Wait()
{
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return set_ || closed_; });
    return !closed_;
}

void ManualResetEvent::Close()
{
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    cv_.notify_all();
}

bool ManualResetEvent::Closed() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return closed_;
}

void StoppableClock::SleepMs(uint32_t ms)
{
    while (ms > 0 && !stopped_.load()) {
        const uint32_t step = std::min(ms, kClockStepMs);
        base_->SleepMs(step);
        ms -= step;
    }
}

void SignalRtcSetEvent()
{
    if (!RtcSetEvent)
        return;
    // Counted before the event is set, so that the clock thread finds its count when it
    // wakes; it gives the count back when its command is done.
    BusyFlag.fetch_add(1);
    if (!RtcSetEvent->Set())
        BusyFlag.fetch_sub(1);
}

// ---- boxes -------------------------------------------------------------------------------

namespace boxes {
const BoxText kLoadIdError{"注意!设备ID号初始化错误,将无法进行读取", "Device ID Init Error,Can not Load ", "错误!",
                           "Error", true};
const BoxText kSetIdError{"注意!设备ID号初始化错误,将无法进行配置", "Device ID Init Error,Can not Config ", "错误!",
                          "Error!", true};
const BoxText kSendIdError{"注意!设备ID号初始化错误,将无法进行配置", "Device ID init Error", "错误!", "Error!", true};
const BoxText kEmptyCommand{"发送命令不能为空", "Command can not be empty!", "注意", "Warning", true};
const BoxText kCommandTooLong{"发送命令过长,无法装入一帧", "Command too long for one frame", "注意", "Warning", true};
const BoxText kRtcIdError{"注意!设备ID号初始化错误,将无法进行设置 ", "Device ID Init Error,Can not Set", "错误!",
                          "Error!", true};
const BoxText kRtcSuccess{"设置RTC时间成功!    ", "RTC Time Setup Success!    ", "提示", "Prompt", false};
const BoxText kRtcFailed{"设置RTC时间失败!    ", "RTC Time Setup Failed!    ", nullptr, nullptr, false};
} // namespace boxes

// ---- the item writer --------------------------------------------------------------------

int SetConfigItem(ConfigSession& s, const char* value, int item)
{
    const ItemFamily* family = FindItemFamily(item);
    std::string line;
    // No family, or a value whose line would not fit: refused before anything is logged or sent.
    if (!family || !FormatItemLogLine(item, value, line))
        return 1;
    // A text value the setter refuses (it would end the command early) is never sent.
    if (family->conversion == ValueConversion::Text && std::strpbrk(value, "\r\n"))
        return 1;
    s.window.AppendConfigLog(line);

    uint32_t number = 0;
    if (family->conversion == ValueConversion::Decimal)
        number = static_cast<uint32_t>(DecimalConversion(value));
    else if (family->conversion == ValueConversion::Prefixed)
        number = PrefixedConversion(value);
    const int index = family->indexBase == kNoIndex ? 0 : item - family->indexBase;
    const std::string text(value);
    const int found = protocol::SendAndWaitForReply(
        s.deviceKey, [&] { family->setter(s.dtu, s.commandIdText, index, text, number); }, "OK", "ERROR",
        kReplyWaitMs, s.clock);
    if (found != 1)
        return 1;

    if (s.table) {
        char* stored = s.table[item].value;
        const size_t n = std::min(text.size(), static_cast<size_t>(kConfigValueMax - 1));
        std::memset(stored, 0, kConfigValueRoom);
        std::memcpy(stored, text.data(), n);
    }
    if (item >= 4 && item <= 16)
        s.window.WriteBackCentreControl(item, text);
    s.clock.SleepMs(kConfirmedPauseMs);
    return 0;
}

// ---- the thread bodies ------------------------------------------------------------------

int ConfigLoadThread(ConfigSession& s)
{
    s.window.EnableConfigButtons(0);
    protocol::DeviceKey key = 0;
    if (!protocol::CheckDeviceId(s.idText, key)) {
        s.window.ShowBox(boxes::kLoadIdError);
        s.window.EnableConfigButtons(1);
        return 0;
    }
    const int found = protocol::SendAndWaitForListing(
        key, [&] { s.dtu.SendShow(s.idText); }, kListingWaitMs, kListingStart, "OK", s.clock);
    if (found == 1) {
        std::string reply;
        protocol::CopyReply(key, reply);   // zero bytes already read as blanks
        const size_t at = reply.find(kListingStart);
        // The reply can have changed since the wait saw it; a listing without its start
        // does not parse. A listing that does not parse leaves the table as it was: the
        // pages keep showing it, and a Set compares them with the same values.
        const bool parsed = at != std::string::npos && s.table &&
                            CDTU::ParseWholeConfigListing(reply.c_str() + at, s.table);
        if (parsed) {
            s.window.FillConfigTabs();
            s.window.AppendConfigLog(protocol::Pick("参数加载成功\r\n\r\n", "Loading Success\r\n\r\n"));
        } else {
            s.window.AppendConfigLog(protocol::Pick("参数加载失败\r\n\r\n", "Loading Failed\r\n\r\n"));
        }
    } else if (found == 0) {
        s.window.AppendConfigLog(protocol::Pick("参数加载失败\r\n\r\n", "Loading Failed\r\n\r\n"));
    }
    s.window.EnableConfigButtons(1);
    return 1;
}

int ConfigWriteThread(ConfigSession& s)
{
    s.window.EnableConfigButtons(0);
    protocol::DeviceKey key = 0;
    // The key and the sender may still be those of an earlier device whose ID was good:
    // nothing is written unless this dialog's ID is.
    if (!protocol::CheckDeviceId(s.idText, key) || key != s.deviceKey) {
        s.window.ShowBox(boxes::kSetIdError);
        s.window.EnableConfigButtons(1);
        return 0;
    }
    const int entries = s.window.WriteEntryCount();
    for (int entry = 0; entry < entries; ++entry) {
        int item = 0;
        std::string value;
        if (!s.window.MakeWriteEntry(entry, item, value))
            continue;
        if (SetConfigItem(s, value.c_str(), item) != 0) {
            s.window.EnableConfigButtons(1);
            s.window.EnableSetButton();
            return 0;
        }
    }
    s.window.EnableConfigButtons(1);
    return 0;
}

int SendAtCommandThread(ConfigSession& s)
{
    s.window.EnableSendButton(false);
    protocol::DeviceKey key = 0;
    if (!protocol::CheckDeviceId(s.idText, key)) {
        s.window.EnableSendButton(true);
        s.window.ShowBox(boxes::kSendIdError);
        return 0;
    }
    std::string command;
    bool newLine = false;
    s.window.ReadCommand(command, newLine);
    if (command.empty()) {
        s.window.ShowBox(boxes::kEmptyCommand);
        s.window.EnableSendButton(true);
        return 0;
    }
    if (newLine)
        command += "\r\n";
    uint8_t frame[kCommandFrameRoom] = {};
    // A frame that would pass the 2000 bytes is not built, and not sent.
    const int length = command.size() > static_cast<size_t>(protocol::kMaxFrameData)
                           ? 0
                           : protocol::BuildFrame(frame, reinterpret_cast<const uint8_t*>(command.data()),
                                                  static_cast<int>(command.size()), s.idText, kAtCommandClass,
                                                  kAtCommandCode, kCommandFrameRoom);
    if (length <= 0) {
        s.window.ShowBox(boxes::kCommandTooLong);
        s.window.EnableSendButton(true);
        return 0;
    }
    protocol::ClearReply(key);
    const DeviceSendFunction send = s.send ? s.send : protocol::SendToDevice;
    send(key, static_cast<uint16_t>(length), frame);
    s.window.AppendConfigLog(protocol::Pick("\r\n发送:", "\r\nSend:") + command);
    const int found = protocol::WaitForReply(key, "OK", "ERROR", 0, kReplyWaitMs, s.clock);
    if (found != 1) {
        // Neither answer came within the wait (the device may never have sent reply text).
        std::string reply;
        if (!protocol::CopyReply(key, reply) || protocol::FindReplyLine(reply, "ERROR") == std::string_view::npos)
            s.window.AppendConfigLog(protocol::Pick("接收命令应答超时\r\n", "Wait replay Time out\r\n"));
    }
    s.window.EnableSendButton(true);
    return 1;
}

int RtcSetThread(ConfigSession& s, ManualResetEvent& event)
{
    for (;;) {
        if (!event.Wait()) {
            // Closed with a press not yet carried out: its count goes back.
            if (event.IsSet())
                BusyMark::Adopt();
            return 0;
        }
        // The press that set the event marked the dialog busy; the mark is ours now.
        BusyMark mark = BusyMark::Adopt();
        s.window.EnableSetTimeButton(false);
        protocol::DeviceKey key = 0;
        if (!protocol::CheckDeviceId(s.idText, key)) {
            s.window.EnableSetTimeButton(true);
            s.window.ShowBox(boxes::kRtcIdError);
            return 0;   // the event stays set: later presses do nothing
        }
        const std::string parameter = s.window.RtcTimeParameter();
        const int found = protocol::SendAndWaitForReply(
            key, [&] { s.dtu.SetRtcTime(s.commandIdText, parameter); }, "OK", "ERROR", kReplyWaitMs, s.clock);
        if (found == 1)
            s.window.ShowBox(boxes::kRtcSuccess);
        else if (protocol::StopFlag.load() == 0)
            s.window.ShowBox(boxes::kRtcFailed);
        event.Reset();
        s.window.EnableSetTimeButton(true);
    }
}

} // namespace remoteconfig
