// The remote-configuration dialog's log: the receive thread's echo and the workers' lines,
// appended on the UI thread.
#include "remoteconfig/RemoteConfig.h"

#include <wx/textctrl.h>

#include "platform/ui/GbkText.h"
#include "platform/ui/UiThreadCheck.h"

namespace remoteconfig {

void CRemoteConfig::ApplyConfigLog(const std::string& gbkText, unsigned opening)
{
    platform::ui::AssertUiThread();
    if ((opening & 1u) != 0 && opening == opening_.load())
        AppendToLog(gbkText);
}

void CRemoteConfig::AppendToLog(const std::string& gbkText)
{
    platform::ui::AssertUiThread();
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
    platform::ui::AssertUiThread();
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

} // namespace remoteconfig
