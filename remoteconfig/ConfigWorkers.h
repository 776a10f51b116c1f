// The remote-configuration workers without their windows: the flags they share, the
// clock event, what a worker asks of the dialog's windows, and the four thread bodies
// (load, write, typed AT command, device clock) with the item writer they use.
//
// Threads: the thread bodies run on their own worker threads; every IConfigWindow call
// they make is carried out on the UI thread and returns when it is done (the dialog
// implements them with Invoke behind its guard, and once the dialog has closed they do
// nothing). No worker holds a lock while it makes one of those calls.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "configcmd/DTU.h"
#include "platform/sys/Clock.h"

namespace remoteconfig {

// Number of the dialog's workers that are carrying out a command. The dialog refuses to
// close while it is not 0. Thread safe.
extern std::atomic<int> BusyFlag;

// One count of BusyFlag, taken where the work is decided (a button's click handler, on the
// UI thread, before the thread starts) and handed to the worker, which gives it back as
// its very last act: the dialog cannot close between the click and the end of the work.
class BusyMark {
public:
    BusyMark();
    // Takes over a count that was added to BusyFlag earlier (by SignalRtcSetEvent).
    static BusyMark Adopt();
    ~BusyMark();
    BusyMark(BusyMark&& other) noexcept;
    BusyMark& operator=(BusyMark&&) = delete;
    BusyMark(const BusyMark&) = delete;
    // Ends the mark now (the destructor then does nothing).
    void Release();

private:
    struct AdoptTag {};
    explicit BusyMark(AdoptTag);
    bool held_ = true;
};

// A manual-reset event that its owner can also close; a closed event wakes every waiter
// and stays closed. Thread safe.
class ManualResetEvent {
public:
    // Signals the event; true when it was not signalled (and not closed) before.
    bool Set();
    void Reset();
    bool IsSet() const;
    // Waits until the event is signalled (true) or closed (false).
    bool Wait();
    void Close();
    bool Closed() const;

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool set_ = false;
    bool closed_ = false;
};

// A clock that a dialog's exit can cut short: sleeps are taken in steps of at most 100 ms
// of the clock underneath and end at once once stopped, so that every wait of a worker
// ends within 100 ms of the stop. Thread safe.
class StoppableClock : public platform::IClock {
public:
    explicit StoppableClock(platform::IClock& base) : base_(&base) {}
    uint64_t NowMs() override { return base_->NowMs(); }
    int64_t UnixTime() override { return base_->UnixTime(); }
    void SleepMs(uint32_t ms) override;
    void Stop() { stopped_ = true; }
    void Restart() { stopped_ = false; }
    bool Stopped() const { return stopped_.load(); }

private:
    platform::IClock* base_;
    std::atomic<bool> stopped_{false};
};

// A message box of the workers: texts in UTF-8 in both languages; `owned` when the
// dialog owns it (the boxes of the clock results have no owner).
struct BoxText {
    const char* zh;
    const char* en;
    const char* captionZh;   // null: the platform's default caption
    const char* captionEn;
    bool owned;
};

// The boxes the workers show.
namespace boxes {
extern const BoxText kLoadIdError;
extern const BoxText kSetIdError;
extern const BoxText kSendIdError;
extern const BoxText kEmptyCommand;
extern const BoxText kCommandTooLong;
extern const BoxText kRtcIdError;
extern const BoxText kRtcSuccess;
extern const BoxText kRtcFailed;
} // namespace boxes

// What the workers ask of the dialog's windows. Every call runs on the UI thread and
// returns once done; after the dialog closed it does nothing (reads give empty results).
class IConfigWindow {
public:
    virtual ~IConfigWindow() = default;
    // Log text in GBK; see CRemoteConfig::AppendConfigLog.
    virtual void AppendConfigLog(std::string gbkText) = 0;
    // Mode 0: Load and Set disabled; 1: both enabled; any other mode: nothing.
    virtual void EnableConfigButtons(int mode) = 0;
    virtual void EnableSetButton() = 0;
    virtual void EnableSendButton(bool enable) = 0;
    virtual void EnableSetTimeButton(bool enable) = 0;
    // Shows the box and returns when the operator has closed it.
    virtual void ShowBox(const BoxText& box) = 0;
    // The command edit's text (GBK, as typed) and the new-line box.
    virtual void ReadCommand(std::string& gbkText, bool& newLine) = 0;
    // Puts ConfigTable's values into the pages.
    virtual void FillConfigTabs() = 0;
    // The clock page's RtcTimeParameter.
    virtual std::string RtcTimeParameter() = 0;
    // After a confirmed item 4 to 16: the centre server page's control shows `gbkValue`.
    virtual void WriteBackCentreControl(int item, const std::string& gbkValue) = 0;
    // The write order: how many entries it has, and entry n made from its control now.
    // MakeWriteEntry gives the item and the value (GBK) when the control's value is to be
    // sent (it differs from the item's stored value), false otherwise.
    virtual int WriteEntryCount() = 0;
    virtual bool MakeWriteEntry(int entry, int& item, std::string& gbkValue) = 0;
};

// Everything one worker works with: the dialog's device, its command sender and the
// table, the clock of its waits and its windows.
struct ConfigSession {
    CDTU& dtu;                       // the command sender, bound to deviceKey
    uint32_t deviceKey = 0;          // key of the configured device (its reply buffer)
    std::string idText;              // the device's ID text, tested by every worker
    std::string commandIdText;       // the copy the AT senders hand to CDTU
    ConfigItem* table = nullptr;     // ConfigTable
    platform::IClock& clock;
    IConfigWindow& window;
    DeviceSendFunction send = nullptr;   // the typed command's send path; null: the program's
};

// Writes one item (see ConfigItemWriter.h): 0 when the device confirmed it, else 1.
int SetConfigItem(ConfigSession& session, const char* value, int item);

// The thread bodies. Each returns its exit code; the caller's BusyMark ends when it returns.
// Load: request, listing, parse, fill, result line. 0 after an ID error, else 1.
int ConfigLoadThread(ConfigSession& session);
// Write: every entry of the write order that differs, until the first failure. 0.
int ConfigWriteThread(ConfigSession& session);
// The typed AT command. 1 after a send, 0 when it stopped before.
int SendAtCommandThread(ConfigSession& session);
// The clock thread of one opening: waits on `event` until it is closed (0) or an ID
// error ends it (0). A Set of `event` that returned true carries one BusyFlag count,
// which this thread gives back when that command is done.
int RtcSetThread(ConfigSession& session, ManualResetEvent& event);

// The clock event of the open dialog: made anew at every opening, null once it closed.
// UI thread.
extern std::shared_ptr<ManualResetEvent> RtcSetEvent;

// Sets RtcSetEvent, marking the dialog busy for the clock command it starts. Does nothing
// while no dialog is open, and while an earlier press is still being carried out (or the
// clock thread ended after an ID error). UI thread (the clock page's Set Time).
void SignalRtcSetEvent();

} // namespace remoteconfig
