// The remote-configuration dialog: its device, its modal run and its button handlers.
#include "remoteconfig/RemoteConfig.h"

#include <wx/button.h>
#include <wx/dialog.h>

#include "configcmd/ConfigTable.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Tr.h"
#include "platform/ui/UiThreadCheck.h"
#include "protocol/DeviceId.h"
#include "protocol/Display.h"
#include "protocol/ReplyBuffer.h"
#include "remoteconfig/ConfigPages.h"

namespace remoteconfig {

using platform::ui::Tr;

CRemoteConfig::CRemoteConfig() : baseClock_(&platform::SystemClock()) {}

CRemoteConfig::~CRemoteConfig()
{
    // The program ends: no thread of the dialog may act on what goes now.
    EndThreads(true);
    // Null when no opening ever created a lifetime.
    if (lifetime_)
        lifetime_->Close();
    RtcSetEvent.reset();
}

void CRemoteConfig::SetClock(platform::IClock* clock)
{
    // Null brings back the system clock. The pointer is kept as it is, so a given clock must
    // outlive its use here.
    baseClock_ = clock ? clock : &platform::SystemClock();
}

// ---- the device ---------------------------------------------------------------------------

void CRemoteConfig::SetDeviceId(const std::string& text)
{
    platform::ui::AssertUiThread();
    idText = text;
    commandIdText = text;
    protocol::DeviceKey key = 0;
    if (protocol::CheckDeviceId(text, key)) {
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
    platform::ui::AssertUiThread();
    wxDialog dialog;
    if (!platform::ui::LoadDialogTemplate(dialog, parent, kTemplate))
        return wxID_NONE;
    // The dialog lives on this stack frame, so this pointer and the control pointers must be null
    // again before the return.
    window = &dialog;
    int result = wxID_NONE;
    // A failed start-up leaves wxID_NONE and still passes through the clean-up below.
    if (OnInitDialog())
        result = dialog.ShowModal();
    // Closed, or never shown: either way before the windows go.
    EndOpening();
    ForgetControls();
    return result;
}

void CRemoteConfig::EndOpening()
{
    {
        // OpeningGuard copies the guard under this lock. The lock is released before EndThreads
        // joins, as a worker waiting for it could never end.
        std::lock_guard<std::mutex> lock(guardLock_);
        guard_ = platform::ui::Guard();
    }
    protocol::ConfigDevice.NameNone();
    // Odd means open: closing opening 3 makes it 4, and ApplyConfigLog then drops text still
    // tagged 3. An even number stays as it is.
    if (opening_.load() & 1u)
        opening_.fetch_add(1);
    // Comes before the join: the UI thread cannot serve a worker's request while it waits for that
    // worker.
    if (lifetime_)
        lifetime_->Close();
    ModbusPage.SetRtcSetEvent(nullptr);
    RtcSetEvent.reset();
    EndThreads(false);
}

void CRemoteConfig::ForgetControls()
{
    window = nullptr;
    tabControl = nullptr;
    logEdit = idEdit = commandEdit = nullptr;
    newLineBox = nullptr;
    loadButton = setButton = sendButton = stopLoadButton = clearLogButton = nullptr;
    idLabel = nullptr;
}

// ---- handlers -------------------------------------------------------------------------------

void CRemoteConfig::OnLoad()
{
    platform::ui::AssertUiThread();
    StartTableWorker(ConfigLoadThread);
}

void CRemoteConfig::OnSet()
{
    platform::ui::AssertUiThread();
    StartTableWorker(ConfigWriteThread);
}

void CRemoteConfig::StartTableWorker(int (*body)(ConfigSession&))
{
    // OnStopLoad leaves these at 1 and 0, which would otherwise carry over into the new run.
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
    platform::ui::AssertUiThread();
    sendButton->Enable(false);
    StartWorker(SendAtCommandThread);
}

void CRemoteConfig::OnStopLoad()
{
    platform::ui::AssertUiThread();
    // Only the flags change. Load and Set stay disabled until a worker's request enables them.
    protocol::StopFlag = 1;
    protocol::EchoFlag = 0;
}

void CRemoteConfig::OnClearLog()
{
    platform::ui::AssertUiThread();
    // ShowLog also sets shownBytes_ back to 0. Left beyond the end of the emptied text, it would
    // make the substr in AppendToLog throw.
    logText_.clear();
    ShowLog();
}

void CRemoteConfig::OnClose()
{
    platform::ui::AssertUiThread();
    if (!window)
        return;
    // Closing now would block the UI thread in EndThreads until the worker is done.
    if (BusyFlag.load() > 0) {
        platform::ui::MessageBox(window,
                                 Tr("配置或读取未返回，请先停止读取或稍后再关闭",
                                    "Loading configuration,Please Stop Loading or try again later"),
                                 Tr("注意", "Prompt"));
        return;
    }
    // Ends ShowModal; DoModal then does the clean-up.
    window->EndModal(wxID_CANCEL);
}

} // namespace remoteconfig
