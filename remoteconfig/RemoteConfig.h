// CRemoteConfig: the remote-configuration dialog. One object, a member of
// the main window, reused for every opening: it keeps the device (key, ID texts, command
// sender) between openings; the window, the page windows, the log and the clock thread
// exist from the opening to the close.
//
// Threads: everything here runs on the UI thread (the handlers check it), except
//   - the IConfigWindow calls, which the workers make from their threads (each is carried
//     out on the UI thread through Invoke behind the opening's guard, and does nothing once
//     the dialog has closed);
//   - Opening, read by the receive thread's display call for the log (thread safe).
// The dialog never waits for a device. It does not close while a worker runs; at its close
// it ends the clock thread of its opening and joins every worker, so that no thread
// outlives it; the destructor (program exit) ends whatever still runs.
//
// Its sources: RemoteConfig.cpp (the device, the modal run, the handlers),
// RemoteConfigStartUp.cpp (the opening), RemoteConfigLog.cpp (the log),
// RemoteConfigThreads.cpp (the workers' start and end), RemoteConfigRequests.cpp (what the
// workers ask of the windows).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "configcmd/DTU.h"
#include "platform/sys/Clock.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiThread.h"
#include "remoteconfig/ConfigWorkers.h"
#include "remoteconfig/ids/RemoteConfigIds.h"

class wxButton;
class wxCheckBox;
class wxDialog;
class wxNotebook;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

namespace remoteconfig {

class CRemoteConfig : public IConfigWindow {
public:
    static constexpr int kTemplate = ids::dialog::kTemplate;
    // The log restarts with the new text once it would reach this many bytes.
    static constexpr size_t kLogLimit = 30000;

    CRemoteConfig();
    ~CRemoteConfig() override;
    CRemoteConfig(const CRemoteConfig&) = delete;
    CRemoteConfig& operator=(const CRemoteConfig&) = delete;

    // Before DoModal: both ID texts := idText; the key and the sender follow when the text
    // is a good device ID, else a box says the device cannot be configured (the key and
    // the sender keep what they held).
    void SetDeviceId(const std::string& idText);
    // Runs the dialog modally. Returns once it has closed and every thread of the opening
    // has ended (wxID_CANCEL; wxID_NONE when the dialog's template or a page did not load).
    int DoModal(wxWindow* parent);

    // The routing of the receive thread's echo of the device's answers (GBK): the display
    // call takes the opening it is aimed at (Opening, thread safe: odd while a dialog is
    // open) and hands the text over; on the UI thread ApplyConfigLog appends it to the log
    // when that opening is still the open one, and drops it otherwise.
    unsigned Opening() const { return opening_.load(); }
    void ApplyConfigLog(const std::string& gbkText, unsigned opening);

    // ---- IConfigWindow: called by the workers, carried out on the UI thread -------------
    void AppendConfigLog(std::string gbkText) override;
    void EnableConfigButtons(int mode) override;
    void EnableSetButton() override;
    void EnableSendButton(bool enable) override;
    void EnableSetTimeButton(bool enable) override;
    void ShowBox(const BoxText& box) override;
    void ReadCommand(std::string& gbkText, bool& newLine) override;
    void FillConfigTabs() override;
    std::string RtcTimeParameter() override;
    void WriteBackCentreControl(int item, const std::string& gbkValue) override;
    int WriteEntryCount() override;
    bool MakeWriteEntry(int entry, int& item, std::string& gbkValue) override;

    // Writes one item to the device (value text in GBK); 0 when confirmed, else 1. On a
    // worker thread.
    int SetConfigItem(const char* value, int item);

    // ---- handlers (UI thread) -------------------------------------------------------------
    void OnLoad();
    void OnSet();
    void OnSend();
    void OnStopLoad();
    void OnClearLog();
    // The close command: refused (with its box) while a worker runs.
    void OnClose();

    // The clock of the workers' waits (tests: a faster one). Set before DoModal.
    void SetClock(platform::IClock* clock);

    // The whole log text (GBK). UI thread.
    const std::string& LogText() const { return logText_; }

private:
    friend struct RemoteConfigTestAccess;
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    // The opening, in its order (RemoteConfigStartUp.cpp). False when the template or a
    // page lacks a control (with a box that says so).
    bool OnInitDialog();
    bool BindControls();
    // The opening's guard, its clock and its number: from here on the workers' calls and
    // the receive thread's echo reach this opening's windows.
    void BeginOpening();
    void SetEnglishTexts();
    bool AddPages();
    // Stop cleared and a new clock event, which the clock page's Set Time sets.
    void ArmClockEvent();
    void FitPages();
    void SetColours();
    // An empty log and the first tab.
    void ShowEmptyLog();
    void ShowDeviceId();
    void BindHandlers();

    // The close: the opening's calls no longer reach its windows, its clock thread ends
    // and every worker is joined; then the controls are forgotten.
    void EndOpening();
    void ForgetControls();

    void ShowLog();
    ConfigSession MakeSession();
    void StartWorker(int (*body)(ConfigSession&));
    // Load and Set: Stop cleared, the echo on, both buttons off, then the worker.
    void StartTableWorker(int (*body)(ConfigSession&));
    void StartClockThread();
    // Joins the workers that have ended. UI thread.
    void ReapWorkers();
    // Ends every thread of the opening: waits for the workers (they have ended or are
    // ending when the dialog may close) and the clock thread. With `cutShort` their waits
    // are cut short first (program exit). UI thread.
    void EndThreads(bool cutShort);
    // Appends to the open dialog's log: the edit takes the new text only, unless the log
    // restarts. UI thread.
    void AppendToLog(const std::string& gbkText);
    // The caret after the log's last character, the log scrolled there and focused. UI thread.
    void ScrollLogToEnd();
    // Runs fn on the UI thread behind the opening's guard and waits for it.
    template <class F>
    void OnUi(F&& fn);
    platform::ui::Guard OpeningGuard() const;

    // The device, as SetDeviceId left it.
    uint32_t deviceKey = 0;
    CDTU dtu;
    std::string idText;          // shown in the ID edit, tested by every worker
    std::string commandIdText;   // the copy the AT senders hand to CDTU

    // The window and its controls while the dialog is open (null otherwise).
    wxDialog* window = nullptr;
    wxNotebook* tabControl = nullptr;
    wxTextCtrl* logEdit = nullptr;
    wxTextCtrl* idEdit = nullptr;
    wxTextCtrl* commandEdit = nullptr;
    wxCheckBox* newLineBox = nullptr;
    wxButton* loadButton = nullptr;
    wxButton* setButton = nullptr;
    wxButton* sendButton = nullptr;
    wxButton* stopLoadButton = nullptr;
    wxButton* clearLogButton = nullptr;
    wxStaticText* idLabel = nullptr;

    std::string logText_;
    // Bytes of logText_ the log edit shows: all but a double-byte character still cut off.
    size_t shownBytes_ = 0;
    platform::IClock* baseClock_ = nullptr;
    std::unique_ptr<StoppableClock> clock_;
    std::unique_ptr<platform::ui::Lifetime> lifetime_;
    std::atomic<unsigned> opening_{0};
    mutable std::mutex guardLock_;
    platform::ui::Guard guard_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::unique_ptr<Worker> clockThread_;
    std::shared_ptr<ManualResetEvent> rtcEvent_;
    // The clock thread's result boxes of the opening (they have no owner). UI thread.
    platform::ui::OwnerlessBoxes ownerlessBoxes_;
};

} // namespace remoteconfig
