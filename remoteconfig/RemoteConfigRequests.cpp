// What the remote-configuration workers ask of the dialog's windows (IConfigWindow): each
// request is carried out on the UI thread behind the opening's guard, and does nothing once
// the dialog has closed.
#include "remoteconfig/RemoteConfig.h"

#include <future>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "configcmd/ConfigTable.h"
#include "platform/ui/GbkText.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Tr.h"
#include "remoteconfig/ConfigPages.h"

namespace remoteconfig {

using platform::ui::Tr;

platform::ui::Guard CRemoteConfig::OpeningGuard() const
{
    std::lock_guard<std::mutex> lock(guardLock_);
    return guard_;
}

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

} // namespace remoteconfig
