#include "console/ui/VeltrimDlg.h"

#include <cstdio>
#include <variant>

#include <wx/richtext/richtextctrl.h>

#include "console/ui/DisplayBatch.h"
#include "console/ui/GbkText.h"
#include "console/ui/Tr.h"
#include "console/ui/ids/MainWindowIds.h"
#include "platform/ui/Resources.h"
#include "protocol/DeviceTable.h"

namespace console {

CVeltrimDlg::CVeltrimDlg(std::string programDirectory)
    : programDirectory_(std::move(programDirectory)),
      layout_(*this, parts_),
      states_(*this),
      timers_([this](int id) {
          if (id == protocol::kDeviceRefreshTimerId && service)
              service->RefreshDeviceList();
      })
{
    appIcon = platform::ui::LoadResIcon(ids::mainwindow::kAppIcon);
}

CVeltrimDlg::~CVeltrimDlg()
{
    lifetime_.Close();
    if (batchTimer_)
        batchTimer_->Stop();
    timers_.KillAll();
    // Ends a receive thread that still runs; its display calls no longer reach us.
    service.reset();
    states_.Close();
}

wxString CVeltrimDlg::TitleText()
{
    return Tr("NorvaneTessalyV1.3.0", "Norvane Tessaly V1.3.0");
}

template <class F>
void CVeltrimDlg::PostToUi(F&& fn)
{
    platform::ui::Post(lifetime_.GetGuard(), std::function<void()>(std::forward<F>(fn)));
}

// ---- the log ---------------------------------------------------------------------------

void CVeltrimDlg::AddLog(const char* text, int)
{
    if (text)
        AppendToLog(std::string(text));
}

void CVeltrimDlg::AppendToLog(std::string text)
{
    LogText.Append(text);
    if (platform::ui::IsUiThread()) {
        if (!closing_)
            ShowLogNow();
        return;
    }
    // One display step at a time is enough: it shows the whole text as it is then.
    if (!logShowPending_.exchange(true))
        PostToUi([this] {
            logShowPending_ = false;
            ShowLogNow();
        });
}

void CVeltrimDlg::ShowLogNow()
{
    platform::ui::AssertUiThread();
    wxRichTextCtrl* pane = parts_.LogPane;
    if (!pane)
        return;
    // Each line ends in CR LF; the pane breaks paragraphs at LF alone.
    wxString text = FromGbk(LogText.Text());
    text.Replace("\r\n", "\n");
    pane->Freeze();
    pane->ChangeValue(text);
    pane->SetInsertionPointEnd();
    pane->ShowPosition(pane->GetLastPosition());
    pane->Thaw();
}

wxString CVeltrimDlg::ShownLog() const
{
    platform::ui::AssertUiThread();
    if (!parts_.LogPane)
        return {};
    // Paragraphs joined by LF; every line of the log ends in a break, which the pane keeps
    // as the end of its last paragraph.
    wxString text = parts_.LogPane->GetValue();
    if (!text.empty())
        text += "\n";
    return text;
}

// ---- the display interface ------------------------------------------------------------

// Every call goes into the display queue; the first one since the last batch wakes the UI
// thread, which applies everything waiting as one batch (DrainDisplayCalls).

void CVeltrimDlg::Enqueue(QueuedCall call)
{
    if (displayQueue_.Push(std::move(call)))
        PostToUi([this] { OnDisplayWake(); });
}

void CVeltrimDlg::Handle(protocol::DisplayCall call)
{
    if (auto* log = std::get_if<protocol::LogCall>(&call)) {
        AppendToLog(std::move(log->text));
        return;
    }
    if (auto* row = std::get_if<protocol::ListRowCall>(&call)) {
        if (displayQueue_.PushRow(row->list, std::move(row->row), row->clearAtRows))
            PostToUi([this] { OnDisplayWake(); });
        return;
    }
    // The text is aimed at the opening of the remote-configuration dialog that runs now.
    if (auto* configLog = std::get_if<protocol::ConfigLogCall>(&call))
        configLog->opening = remoteConfigDialog.Opening();
    Enqueue(std::move(call));
}

// ---- the batch (UI thread) -------------------------------------------------------------

void CVeltrimDlg::OnDisplayWake()
{
    platform::ui::AssertUiThread();
    // Batches with rows for the data lists come at most every kBatchGapMs (each changes a
    // list's length, which repaints it): what arrives meanwhile joins the next one. Other
    // batches are applied at once, in their place among the UI thread's other calls.
    const long long now = wxGetLocalTimeMillis().GetValue();
    const long long wait = lastBatchMs_ + kBatchGapMs - now;
    if (wait > 0 && wait <= kBatchGapMs && displayQueue_.RowsWaiting()) {
        if (!batchTimer_) {
            struct BatchTimer : wxTimer {
                explicit BatchTimer(CVeltrimDlg* w) : window(w) {}
                void Notify() override { window->DrainDisplayCalls(); }
                CVeltrimDlg* window;
            };
            batchTimer_ = std::make_unique<BatchTimer>(this);
        }
        if (!batchTimer_->IsRunning())
            batchTimer_->StartOnce(static_cast<int>(wait));
        return;
    }
    DrainDisplayCalls();
}

void CVeltrimDlg::DrainDisplayCalls()
{
    platform::ui::AssertUiThread();
    if (closing_ || !lifetime_.Open())
        return;
    if (batchTimer_)
        batchTimer_->Stop();
    lastBatchMs_ = wxGetLocalTimeMillis().GetValue();
    DisplayQueue::Batch batch = displayQueue_.Take();
    if (batch.dropped > 0) {
        droppedCalls_ += batch.dropped;
        std::fprintf(stderr, "Tessaly: the window fell behind; %llu display calls dropped (%llu in all)\n",
                     static_cast<unsigned long long>(batch.dropped), static_cast<unsigned long long>(droppedCalls_));
    }
    DisplayBatch::Run({parts_, queryRoute_, upgradeRoute_, remoteConfigDialog}, batch);
}

} // namespace console
