// A headless stand-in for the remote-configuration dialog and its device: the window side
// records what the workers ask of it, and the device answers each frame sent to it at once
// by putting its answer into the reply buffer (as the receive thread would), so that the
// waits run in virtual time.
#pragma once

#include "configcmd/ConfigTable.h"
#include "protocol/ReplyBuffer.h"
#include "protocol/Text.h"
#include "remoteconfig/ConfigWorkers.h"
#include "tests/sim/DeviceFrames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace rctest {

constexpr uint32_t kKey = 0x12345678;
inline const std::string kId = "12345678";

// The simulated device: AT texts received in order, answers by command prefix.
struct Device {
    enum class Answer { Ok, Error, Silent, Both };
    std::vector<std::string> commands;
    std::vector<std::pair<std::string, Answer>> scripts;   // latest matching prefix wins
    Answer defaultAnswer = Answer::Ok;
    std::string listing;   // answer to "at+show\r\n" (then "OK")
    bool answerShow = true;
    bool echo = false;     // every AT text comes back before its answer

    void Receive(uint32_t key, const uint8_t* bytes, uint16_t n)
    {
        const auto frame = tessaly::sim::DecodeFrame(bytes, n);
        if (!frame || frame->cls != 0xD0 || frame->cmd != 0x20)
            return;
        const std::string text = frame->DataText();
        commands.push_back(text);
        if (echo)
            Reply(key, text);
        if (text == "at+show\r\n") {
            if (answerShow)
                Reply(key, listing + "OK\r\n");
            return;
        }
        Answer answer = defaultAnswer;
        for (const auto& [prefix, a] : scripts)
            if (text.rfind(prefix, 0) == 0)
                answer = a;
        switch (answer) {
        case Answer::Ok: Reply(key, "OK\r\n"); break;
        case Answer::Error: Reply(key, "ERROR\r\n"); break;
        case Answer::Both: Reply(key, "ERROR\r\nOK\r\n"); break;
        case Answer::Silent: break;
        }
    }
    static void Reply(uint32_t key, const std::string& text)
    {
        protocol::AppendReply(key, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    }
};

inline Device* g_device = nullptr;

inline int DeviceSend(uint32_t key, uint16_t length, const uint8_t* bytes)
{
    if (!g_device)
        return 0;
    g_device->Receive(key, bytes, length);
    return 1;
}

// One control of the write order, as a page would give it.
struct WriteEntry {
    int item;
    std::string value;
};

// The window side: records every call, and walks `entries` as the write order (an entry
// is sent when its value differs from the table's, byte for byte).
struct Window : remoteconfig::IConfigWindow {
    std::vector<std::string> calls;   // "log:<text>", "buttons:0", "box:<en text>", ...
    std::vector<WriteEntry> entries;
    ConfigItem* table = nullptr;
    std::string command;
    bool newLine = false;
    std::string rtcParameter = "\"2024/01/15,12:30:45\",1";
    int fills = 0;
    std::function<void(const std::string&)> onCall;

    void Record(std::string call)
    {
        if (onCall)
            onCall(call);
        calls.push_back(std::move(call));
    }
    void AppendConfigLog(std::string text) override { Record("log:" + text); }
    void EnableConfigButtons(int mode) override { Record("buttons:" + std::to_string(mode)); }
    void EnableSetButton() override { Record("set:on"); }
    void EnableSendButton(bool on) override { Record(on ? "send:on" : "send:off"); }
    void EnableSetTimeButton(bool on) override { Record(on ? "settime:on" : "settime:off"); }
    void ShowBox(const remoteconfig::BoxText& box) override { Record(std::string("box:") + box.en); }
    void ReadCommand(std::string& text, bool& nl) override
    {
        text = command;
        nl = newLine;
    }
    void FillConfigTabs() override
    {
        ++fills;
        Record("fill");
    }
    std::string RtcTimeParameter() override { return rtcParameter; }
    void WriteBackCentreControl(int item, const std::string& value) override
    {
        Record("writeback:" + std::to_string(item) + "=" + value);
    }
    int WriteEntryCount() override { return static_cast<int>(entries.size()); }
    bool MakeWriteEntry(int entry, int& item, std::string& value) override
    {
        const WriteEntry& e = entries.at(static_cast<size_t>(entry));
        if (table && e.value == table[e.item].value)
            return false;
        item = e.item;
        value = e.value;
        return true;
    }

    std::vector<std::string> Logs() const
    {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind("log:", 0) == 0)
                out.push_back(c.substr(4));
        return out;
    }
    bool Has(const std::string& call) const
    {
        for (const auto& c : calls)
            if (c == call)
                return true;
        return false;
    }
};

// A virtual clock that can run a hook when it reaches a given time.
class HookClock : public platform::VirtualClock {
public:
    void SleepMs(uint32_t ms) override
    {
        platform::VirtualClock::SleepMs(ms);
        if (hook && NowMs() >= hookAtMs) {
            auto h = std::move(hook);
            hook = nullptr;
            h();
        }
    }
    std::function<void()> hook;
    uint64_t hookAtMs = 0;
};

// The dialog's state in one place: device, window, table, session.
class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        protocol::LanguageFlag = 0;
        protocol::StopFlag = 0;
        remoteconfig::BusyFlag = 0;
        g_device = &device;
        dtu.SetDeviceKey(kKey);
        ResetConfigTable(table);
        window.table = table;
        protocol::ClearReply(kKey);
    }
    void TearDown() override
    {
        g_device = nullptr;
        protocol::StopFlag = 0;
        EXPECT_EQ(remoteconfig::BusyFlag.load(), 0);
    }
    uint64_t Elapsed(uint64_t since) { return clock.NowMs() - since; }

    Device device;
    Window window;
    ConfigItem table[kConfigItemCount];
    CDTU dtu{DeviceSend};
    HookClock clock;
    remoteconfig::ConfigSession session{dtu, kKey, kId, kId, table, clock, window, DeviceSend};
};

} // namespace rctest
