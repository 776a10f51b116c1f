#include "remoteconfig/RemoteConfig.h"

#include <algorithm>
#include <chrono>
#include <future>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "configcmd/ConfigTable.h"
#include "platform/ui/GbkText.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Resources.h"
#include "protocol/Display.h"
#include "protocol/ReplyBuffer.h"
#include "protocol/Text.h"
#include "remoteconfig/ConfigPages.h"

namespace remoteconfig {
namespace {

bool Chinese()
{
    return protocol::LanguageFlag.load() != 0;
}

wxString Tr(const char* zh, const char* en)
{
    return wxString::FromUTF8(Chinese() ? zh : en);
}

constexpr int kTabId = 1010;
constexpr int kLogId = 1017;
constexpr int kIdEditId = 1018;
constexpr int kCommandId = 1012;
constexpr int kNewLineId = 1016;
constexpr int kLoadId = 1;
constexpr int kSetId = 1013;
constexpr int kSendId = 1014;
constexpr int kStopLoadId = 1048;
constexpr int kClearLogId = 1047;
constexpr int kIdLabelId = 1019;

// The tabs in index order: the page and its titles.
struct TabTitle {
    Page page;
    const char* zh;
    const char* en;
};
const TabTitle kTabs[] = {
    {Page::IoInput, "数字通道设置", "Digital Channel Settings"},
    {Page::IoOutput, "光耦与继电器设置", "Optocoupler and Relay Settings"},
    {Page::Adc, "模拟通道设置", "Analog Channel Settings"},
    // The English title keeps the full-width enumeration comma of the Chinese texts.
    {Page::RtuSet, "RTU计数器、上报、报警设置", "RTU Counter、Report、Alarm Settings"},
    {Page::Modbus, "ModBus设置", "ModBus Settings"},
    {Page::DtuBase, "中心服务器参数", "Center Server Settings"},
    {Page::PhoneNum, "短信设置", "SMS Settings"},
};

// The English texts set when LanguageFlag is 0, in this order (the caption last).
const struct {
    int id;
    const char* en;
} kEnglishTexts[] = {
    {kIdLabelId, "Current ID:"}, {kNewLineId, "Send New Line"}, {1055, "Send AT Command"},
    {1076, "Configure Log"},     {kSendId, "Send"},             {kSetId, "Set"},
    {kLoadId, "Load"},           {kStopLoadId, "Stop Load"},    {kClearLogId, "Clear Log"},
};

const wxColour kRedText(220, 0, 0);
const wxColour kTextBack(236, 233, 216);
const wxColour kIdBack(147, 112, 219);

} // namespace

CRemoteConfig::CRemoteConfig() : baseClock_(&platform::SystemClock()) {}

CRemoteConfig::~CRemoteConfig()
{
    // The program ends: no thread of the dialog may act on what goes now.
    EndThreads(true);
    if (lifetime_)
        lifetime_->Close();
    RtcSetEvent.reset();
}

void CRemoteConfig::SetClock(platform::IClock* clock)
{
    baseClock_ = clock ? clock : &platform::SystemClock();
}

// ---- the device ---------------------------------------------------------------------------

void CRemoteConfig::SetDeviceId(const std::string& text)
{
    idText = text;
    commandIdText = text;
    uint32_t key = 0;
    if (CheckDeviceId(text, key)) {
        deviceKey = key;
        dtu.SetDeviceKey(key);
        return;
    }
    // No owner window yet: the dialog is not open.
    platform::ui::MessageBox(nullptr,
                             Tr("注意!设备ID号初始化错误,将无法进行配置", "Device ID Init Error,Can not Config "),
                             Tr("错误!", "Error!"));
}

// ---- the modal run ------------------------------------------------------------------------

int CRemoteConfig::DoModal(wxWindow* parent)
{
    wxDialog dialog;
    if (!platform::ui::LoadDialogTemplate(dialog, parent, kTemplate))
        return wxID_NONE;
    window = &dialog;
    int result = wxID_NONE;
    if (OnInitDialog())
        result = dialog.ShowModal();
    // Closed (or never shown): the opening's calls no longer reach its windows, its clock
    // thread ends and every worker is joined before the windows go.
    {
        std::lock_guard<std::mutex> lock(guardLock_);
        guard_ = platform::ui::Guard();
    }
    protocol::ConfigDevice.NameNone();
    if (opening_.load() & 1u)
        opening_.fetch_add(1);
    if (lifetime_)
        lifetime_->Close();
    ModbusPage.SetRtcSetEvent(nullptr);
    RtcSetEvent.reset();
    EndThreads(false);
    window = nullptr;
    tabControl = nullptr;
    logEdit = idEdit = commandEdit = nullptr;
    newLineBox = nullptr;
    loadButton = setButton = sendButton = stopLoadButton = clearLogButton = nullptr;
    idLabel = nullptr;
    return result;
}

bool CRemoteConfig::BindControls()
{
    using platform::ui::Control;
    tabControl = Control<wxNotebook>(window, kTabId);
    logEdit = Control<wxTextCtrl>(window, kLogId);
    idEdit = Control<wxTextCtrl>(window, kIdEditId);
    commandEdit = Control<wxTextCtrl>(window, kCommandId);
    newLineBox = Control<wxCheckBox>(window, kNewLineId);
    loadButton = Control<wxButton>(window, kLoadId);
    setButton = Control<wxButton>(window, kSetId);
    sendButton = Control<wxButton>(window, kSendId);
    stopLoadButton = Control<wxButton>(window, kStopLoadId);
    clearLogButton = Control<wxButton>(window, kClearLogId);
    idLabel = Control<wxStaticText>(window, kIdLabelId);
    return tabControl && logEdit && idEdit && commandEdit && newLineBox && loadButton && setButton && sendButton &&
           stopLoadButton && clearLogButton && idLabel;
}

bool CRemoteConfig::OnInitDialog()
{
    // 1. The controls.
    if (!BindControls()) {
        platform::ui::MessageBox(nullptr, "The remote-configuration template 146 is incomplete.", "Error",
                                 platform::MbIconError);
        return false;
    }
    lifetime_ = std::make_unique<platform::ui::Lifetime>();
    {
        std::lock_guard<std::mutex> lock(guardLock_);
        guard_ = lifetime_->GetGuard();
    }
    clock_ = std::make_unique<StoppableClock>(*baseClock_);
    opening_.fetch_add(1);

    // 2. A fresh table: values empty, names kept.
    ResetConfigTable(ConfigTable);

    // 3. The texts of the language.
    if (!Chinese())
        SetEnglishTexts();

    // 4. The page windows, in their creation order, and the tabs in index order.
    if (!AddPages()) {
        platform::ui::MessageBox(nullptr, "A page template of the remote-configuration dialog is incomplete.",
                                 "Error", platform::MbIconError);
        return false;
    }

    // 5. Stop cleared, a new clock event for this opening.
    protocol::StopFlag = 0;
    rtcEvent_ = std::make_shared<ManualResetEvent>();
    RtcSetEvent = rtcEvent_;
    ModbusPage.SetRtcSetEvent([] { SignalRtcSetEvent(); });

    // 6. The pages fill the tab control's page area.
    FitPages();
    SetColours();

    // 7. An empty log; tab 0.
    logText_.clear();
    ShowLog();
    // The tab control shows the page of the selected tab and hides the others.
    tabControl->SetSelection(0);

    // 8. The clock thread of this opening.
    StartClockThread();

    // 9. The ID. The device it names is the one whose answers the log takes (none when the
    // text is no device ID, whatever key an earlier opening left).
    idEdit->ChangeValue(wxString::FromUTF8(idText));
    protocol::ConfigDevice.Name(idText);

    // Handlers.
    window->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnLoad(); }, kLoadId);
    window->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSet(); }, kSetId);
    window->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSend(); }, kSendId);
    window->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnStopLoad(); }, kStopLoadId);
    window->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClearLog(); }, kClearLogId);
    window->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        if (e.CanVeto())
            e.Veto();
        OnClose();
    });
    // Enter and Escape neither load nor close.
    window->Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& e) {
        const int key = e.GetKeyCode();
        if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE)
            return;
        e.Skip();
    });
    window->Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
        e.Skip();
        if (e.IsShown())
            window->CallAfter([guard = lifetime_->GetGuard(), this] {
                if (guard.Alive())
                    ShowLog();
            });
    });
    return true;
}

void CRemoteConfig::SetEnglishTexts()
{
    for (const auto& t : kEnglishTexts)
        if (wxWindow* control = platform::ui::FindControl(window, t.id))
            control->SetLabel(wxString::FromUTF8(t.en));
    window->SetTitle("Remote Configure");
}

bool CRemoteConfig::AddPages()
{
    if (!CreateConfigPages(tabControl))
        return false;
    for (const auto& tab : kTabs) {
        wxWindow* page = PageObject(tab.page).Window();
        if (!page)
            return false;
        tabControl->AddPage(page, Tr(tab.zh, tab.en), false);
    }
    return true;
}

void CRemoteConfig::FitPages()
{
    // The tab control grows to its largest page; the controls right of it move along.
    wxSize need(0, 0);
    for (const auto& tab : kTabs)
        if (wxWindow* page = PageObject(tab.page).Window())
            need.IncTo(page->GetSize());
    const wxSize want = tabControl->CalcSizeFromPage(need);
    const wxSize have = tabControl->GetSize();
    const int dx = std::max(0, want.x - have.x);
    const int dy = std::max(0, want.y - have.y);
    if (dx == 0 && dy == 0)
        return;
    tabControl->SetSize(have.x + dx, have.y + dy);
    for (wxWindow* child : window->GetChildren())
        if (child != tabControl)
            child->Move(child->GetPosition() + wxPoint(dx, 0));
    window->SetClientSize(window->GetClientSize() + wxSize(dx, dy));
}

void CRemoteConfig::SetColours()
{
    idLabel->SetForegroundColour(kRedText);
    idLabel->SetBackgroundColour(kTextBack);
    idEdit->SetForegroundColour(*wxWHITE);
    idEdit->SetBackgroundColour(kIdBack);
    for (wxButton* button : {loadButton, setButton, sendButton, stopLoadButton, clearLogButton}) {
        button->SetForegroundColour(kRedText);
        button->SetBackgroundColour(kTextBack);
    }
}

// ---- the log ------------------------------------------------------------------------------

platform::ui::Guard CRemoteConfig::OpeningGuard() const
{
    std::lock_guard<std::mutex> lock(guardLock_);
    return guard_;
}

void CRemoteConfig::ApplyConfigLog(const std::string& gbkText, unsigned opening)
{
    if ((opening & 1u) != 0 && opening == opening_.load())
        AppendToLog(gbkText);
}

void CRemoteConfig::AppendToLog(const std::string& gbkText)
{
    if (!window || !logEdit)
        return;
    logText_ += gbkText;
    if (logText_.size() >= kLogLimit) {
        // The log restarts with the new text alone.
        logText_ = gbkText;
        ShowLog();
        return;
    }
    // Only the new text goes into the edit: the cost of a line is its own length, not the log's.
    size_t used = 0;
    const std::string utf8 = platform::GbkPieceToUtf8(std::string_view(logText_).substr(shownBytes_), used);
    shownBytes_ += used;
    if (!utf8.empty())
        logEdit->AppendText(wxString::FromUTF8(utf8));
    ScrollLogToEnd();
}

void CRemoteConfig::ShowLog()
{
    if (!logEdit)
        return;
    // A double-byte character whose second byte has not come yet waits for it.
    size_t used = 0;
    logEdit->ChangeValue(wxString::FromUTF8(platform::GbkPieceToUtf8(logText_, used)));
    shownBytes_ = used;
    ScrollLogToEnd();
}

void CRemoteConfig::ScrollLogToEnd()
{
    logEdit->SetInsertionPointEnd();
    logEdit->ShowPosition(logEdit->GetLastPosition());
    logEdit->SetFocus();
}

// ---- what the workers ask for ---------------------------------------------------------------

template <class F>
void CRemoteConfig::OnUi(F&& fn)
{
    platform::ui::Invoke(OpeningGuard(), std::forward<F>(fn));
}

void CRemoteConfig::AppendConfigLog(std::string gbkText)
{
    OnUi([&] { AppendToLog(gbkText); });
}

void CRemoteConfig::EnableConfigButtons(int mode)
{
    if (mode != 0 && mode != 1)
        return;
    OnUi([&] {
        loadButton->Enable(mode == 1);
        setButton->Enable(mode == 1);
    });
}

void CRemoteConfig::EnableSetButton()
{
    OnUi([&] { setButton->Enable(true); });
}

void CRemoteConfig::EnableSendButton(bool enable)
{
    OnUi([&] { sendButton->Enable(enable); });
}

void CRemoteConfig::EnableSetTimeButton(bool enable)
{
    OnUi([&] { ModbusPage.EnableSetTime(enable); });
}

void CRemoteConfig::ShowBox(const BoxText& box)
{
    const auto caption = [&] {
        return box.captionZh ? Tr(box.captionZh, box.captionEn) : wxString(wxMessageBoxCaptionStr);
    };
    if (box.owned) {
        OnUi([&] { platform::ui::MessageBox(window, Tr(box.zh, box.en), caption()); });
        return;
    }
    // A box of no owner blocks no window: the dialog takes input while it is shown, and the
    // worker goes on once the operator has closed it (or the opening has ended).
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    const bool shown = platform::ui::Invoke(OpeningGuard(), [&] {
        ownerlessBoxes_.Show(Tr(box.zh, box.en), caption(), platform::MbOk, [closed](int) { closed->set_value(); });
    });
    if (shown && !platform::ui::IsUiThread())
        done.wait();
}

void CRemoteConfig::ReadCommand(std::string& gbkText, bool& newLine)
{
    gbkText.clear();
    newLine = false;
    OnUi([&] {
        gbkText = platform::ui::ToGbk(commandEdit->GetValue());
        newLine = newLineBox->IsChecked();
    });
}

void CRemoteConfig::FillConfigTabs()
{
    OnUi([&] { FillConfigPages(ConfigTable); });
}

std::string CRemoteConfig::RtcTimeParameter()
{
    return ModbusPage.RtcTimeParameter();
}

void CRemoteConfig::WriteBackCentreControl(int item, const std::string& gbkValue)
{
    OnUi([&] { ShowItemValue(item, gbkValue); });
}

int CRemoteConfig::WriteEntryCount()
{
    return static_cast<int>(WriteOrder().size());
}

bool CRemoteConfig::MakeWriteEntry(int entry, int& item, std::string& gbkValue)
{
    bool send = false;
    OnUi([&] { send = remoteconfig::MakeWriteEntry(entry, ConfigTable, item, gbkValue); });
    return send;
}

int CRemoteConfig::SetConfigItem(const char* value, int item)
{
    ConfigSession session = MakeSession();
    return remoteconfig::SetConfigItem(session, value, item);
}

// ---- handlers -------------------------------------------------------------------------------

ConfigSession CRemoteConfig::MakeSession()
{
    platform::IClock& clock = clock_ ? static_cast<platform::IClock&>(*clock_) : *baseClock_;
    return ConfigSession{dtu, deviceKey, idText, commandIdText, ConfigTable, clock, *this, nullptr};
}

void CRemoteConfig::StartWorker(int (*body)(ConfigSession&))
{
    ReapWorkers();
    auto worker = std::make_unique<Worker>();
    Worker* w = worker.get();
    // Busy from the click on, until the worker's very last act.
    BusyMark mark;
    w->thread = std::thread([w, body, session = MakeSession(), mark = std::move(mark)]() mutable {
        body(session);
        mark.Release();
        w->done = true;
    });
    workers_.push_back(std::move(worker));
}

void CRemoteConfig::StartClockThread()
{
    clockThread_ = std::make_unique<Worker>();
    Worker* w = clockThread_.get();
    w->thread = std::thread([w, event = rtcEvent_, session = MakeSession()]() mutable {
        RtcSetThread(session, *event);
        w->done = true;
    });
}

void CRemoteConfig::ReapWorkers()
{
    auto ended = std::remove_if(workers_.begin(), workers_.end(), [](const std::unique_ptr<Worker>& w) {
        if (!w->done.load())
            return false;
        w->thread.join();
        return true;
    });
    workers_.erase(ended, workers_.end());
}

void CRemoteConfig::EndThreads(bool cutShort)
{
    // A worker that waits for its box to be closed goes on.
    ownerlessBoxes_.CloseAll();
    if (cutShort) {
        protocol::StopFlag = 1;
        if (clock_)
            clock_->Stop();
    }
    if (rtcEvent_)
        rtcEvent_->Close();
    // A thread that waits for the UI thread gets its answer here (guarded calls of a closed
    // dialog do nothing); the waits end within 100 ms once cut short.
    const auto allDone = [this] {
        if (clockThread_ && !clockThread_->done.load())
            return false;
        for (const auto& w : workers_)
            if (!w->done.load())
                return false;
        return true;
    };
    while (!allDone()) {
        if (platform::ui::IsUiThread())
            platform::ui::DrainUiCalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (clockThread_) {
        clockThread_->thread.join();
        clockThread_.reset();
    }
    for (auto& w : workers_)
        w->thread.join();
    workers_.clear();
    rtcEvent_.reset();
    if (clock_)
        clock_->Restart();
}

void CRemoteConfig::OnLoad()
{
    StartTableWorker(ConfigLoadThread);
}

void CRemoteConfig::OnSet()
{
    StartTableWorker(ConfigWriteThread);
}

void CRemoteConfig::StartTableWorker(int (*body)(ConfigSession&))
{
    protocol::StopFlag = 0;
    protocol::EchoFlag = 1;
    // Disabled before the thread starts: a second press cannot start a second load or
    // write on the same table.
    loadButton->Enable(false);
    setButton->Enable(false);
    StartWorker(body);
}

void CRemoteConfig::OnSend()
{
    sendButton->Enable(false);
    StartWorker(SendAtCommandThread);
}

void CRemoteConfig::OnStopLoad()
{
    protocol::StopFlag = 1;
    protocol::EchoFlag = 0;
}

void CRemoteConfig::OnClearLog()
{
    logText_.clear();
    ShowLog();
}

void CRemoteConfig::OnClose()
{
    if (!window)
        return;
    if (BusyFlag.load() > 0) {
        platform::ui::MessageBox(window,
                                 Tr("配置或读取未返回，请先停止读取或稍后再关闭",
                                    "Loading configuration,Please Stop Loading or try again later"),
                                 Tr("注意", "Prompt"));
        return;
    }
    window->EndModal(wxID_CANCEL);
}

} // namespace remoteconfig
