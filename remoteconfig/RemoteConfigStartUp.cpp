// The remote-configuration dialog's opening (CRemoteConfig::OnInitDialog): its steps in
// their order, and the dialog's texts, tabs and colours.
#include "remoteconfig/RemoteConfig.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "configcmd/ConfigTable.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Tr.h"
#include "platform/ui/UiThreadCheck.h"
#include "protocol/Display.h"
#include "protocol/ReplyBuffer.h"
#include "remoteconfig/ConfigPages.h"

namespace remoteconfig {
namespace {

namespace id = ids::dialog;

// The tabs in index order: the page and its titles.
struct TabTitle {
    Page page;
    const char* zh;
    const char* en;
};
// AddPages and FitPages both walk this table, so a page left out gets neither a tab nor room. The
// row order is the tab index: ShowEmptyLog selects index 0, which is the IoInput page.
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
const platform::ui::ControlLabel kEnglishTexts[] = {
    {id::IdDeviceIdLabel, "Current ID:"},
    {id::IdNewLineBox, "Send New Line"},
    {id::IdCommandGroup, "Send AT Command"},
    {id::IdLogGroup, "Configure Log"},
    {id::IdSend, "Send"},
    {id::IdSet, "Set"},
    {id::IdLoad, "Load"},
    {id::IdStopLoad, "Stop Load"},
    {id::IdClearLog, "Clear Log"},
};

const wxColour kRedText(220, 0, 0);
const wxColour kTextBack(236, 233, 216);
const wxColour kIdBack(147, 112, 219);

bool TemplateError(const char* text)
{
    platform::ui::MessageBox(nullptr, text, "Error", platform::MbIconError);
    return false;
}

} // namespace

// The order carries dependencies. The controls are bound first because the later steps use them
// unchecked. The clock thread starts only after BeginOpening has made the clock for its session
// and ArmClockEvent the event it is given, and the buttons respond only once everything else is
// ready. Both failure exits come before that thread starts.
bool CRemoteConfig::OnInitDialog()
{
    platform::ui::AssertUiThread();
    if (!BindControls())
        return TemplateError("The remote-configuration template 146 is incomplete.");
    BeginOpening();
    // The table outlives an opening; without the reset this one would begin with the values of the
    // last.
    ResetConfigTable(ConfigTable);
    if (!platform::ui::Chinese())
        SetEnglishTexts();
    if (!AddPages())
        return TemplateError("A page template of the remote-configuration dialog is incomplete.");
    ArmClockEvent();
    FitPages();
    SetColours();
    ShowEmptyLog();
    StartClockThread();
    ShowDeviceId();
    BindHandlers();
    return true;
}

// All eleven pointers are looked up before the test, so a single missing control makes the whole
// template count as incomplete. The later steps rely on this and do not test the pointers again.
bool CRemoteConfig::BindControls()
{
    using platform::ui::Control;
    tabControl = Control<wxNotebook>(window, id::IdTabs);
    logEdit = Control<wxTextCtrl>(window, id::IdLogEdit);
    idEdit = Control<wxTextCtrl>(window, id::IdDeviceIdEdit);
    commandEdit = Control<wxTextCtrl>(window, id::IdCommandEdit);
    newLineBox = Control<wxCheckBox>(window, id::IdNewLineBox);
    loadButton = Control<wxButton>(window, id::IdLoad);
    setButton = Control<wxButton>(window, id::IdSet);
    sendButton = Control<wxButton>(window, id::IdSend);
    stopLoadButton = Control<wxButton>(window, id::IdStopLoad);
    clearLogButton = Control<wxButton>(window, id::IdClearLog);
    idLabel = Control<wxStaticText>(window, id::IdDeviceIdLabel);
    return tabControl && logEdit && idEdit && commandEdit && newLineBox && loadButton && setButton && sendButton &&
           stopLoadButton && clearLogButton && idLabel;
}

void CRemoteConfig::BeginOpening()
{
    lifetime_ = std::make_unique<platform::ui::Lifetime>();
    {
        std::lock_guard<std::mutex> lock(guardLock_);
        guard_ = lifetime_->GetGuard();
    }
    // MakeSession prefers this clock to baseClock_, so EndThreads can cut short the waits of this
    // opening's threads by stopping it.
    clock_ = std::make_unique<StoppableClock>(*baseClock_);
    opening_.fetch_add(1);
}

void CRemoteConfig::SetEnglishTexts()
{
    platform::ui::SetControlLabels(window, kEnglishTexts);
    window->SetTitle("Remote Configure");
}

bool CRemoteConfig::AddPages()
{
    // The page windows in their creation order, then the tabs in index order.
    if (!CreateConfigPages(tabControl))
        return false;
    for (const auto& tab : kTabs) {
        wxWindow* page = PageObject(tab.page).Window();
        if (!page)
            return false;
        tabControl->AddPage(page, platform::ui::Tr(tab.zh, tab.en), false);
    }
    return true;
}

void CRemoteConfig::ArmClockEvent()
{
    // EndThreads sets this flag to 1 when it cuts work short; left so, it would still stand in the
    // next opening.
    protocol::StopFlag = 0;
    // The clock thread takes its own copy of this pointer, so a thread still running keeps the
    // event alive. A new event is needed for each opening because EndThreads closes and drops the
    // old one.
    rtcEvent_ = std::make_shared<ManualResetEvent>();
    RtcSetEvent = rtcEvent_;
    ModbusPage.SetRtcSetEvent([] { SignalRtcSetEvent(); });
}

void CRemoteConfig::FitPages()
{
    // The tab control grows to its largest page; the controls right of it move along.
    wxSize need(0, 0);
    // IncTo raises width and height separately: pages of 300x200 and 250x260 need 300x260.
    for (const auto& tab : kTabs)
        if (wxWindow* page = PageObject(tab.page).Window())
            need.IncTo(page->GetSize());
    const wxSize want = tabControl->CalcSizeFromPage(need);
    const wxSize have = tabControl->GetSize();
    // The size only grows. With 500x300 present and 540x290 wanted, dx is 40 and dy is 0: the tab
    // control becomes 540x300, the window's other children move 40 to the right and the client
    // area widens by 40.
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

void CRemoteConfig::ShowEmptyLog()
{
    logText_.clear();
    ShowLog();
    // The tab control shows the page of the selected tab and hides the others.
    tabControl->SetSelection(0);
}

void CRemoteConfig::ShowDeviceId()
{
    // ChangeValue, unlike SetValue, sends no text event.
    idEdit->ChangeValue(wxString::FromUTF8(idText));
    // The device the ID names is the one whose answers the log takes (none when the text is
    // no device ID, whatever key an earlier opening left).
    protocol::ConfigDevice.Name(idText);
}

void CRemoteConfig::BindHandlers()
{
    window->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnLoad(); }, id::IdLoad);
    window->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSet(); }, id::IdSet);
    window->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSend(); }, id::IdSend);
    window->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnStopLoad(); }, id::IdStopLoad);
    window->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClearLog(); }, id::IdClearLog);
    window->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        // The veto keeps the toolkit from closing the window by itself; OnClose then runs the
        // dialog's own ending. A close that cannot be vetoed still reaches OnClose.
        if (e.CanVeto())
            e.Veto();
        OnClose();
    });
    // Enter and Escape neither load nor close.
    window->Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& e) {
        const int key = e.GetKeyCode();
        if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE)
            return;
        // Without Skip a key goes no further and the edit fields would receive no typing; Enter
        // and Escape are swallowed by just this omission.
        e.Skip();
    });
    window->Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
        e.Skip();
        if (e.IsShown())
            window->CallAfter([guard = lifetime_->GetGuard(), this] {
                // The call runs later from the event loop, when the dialog may already be closed,
                // so the guard is asked before any member is touched.
                if (guard.Alive())
                    ShowLog();
            });
    });
}

} // namespace remoteconfig
