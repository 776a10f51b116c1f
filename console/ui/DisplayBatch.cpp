#include "console/ui/DisplayBatch.h"

#include <algorithm>
#include <unordered_map>
#include <variant>

#include "console/ui/CenterCount.h"
#include "console/ui/ConfigDlg.h"
#include "console/ui/DataPages.h"
#include "console/ui/GbkText.h"
#include "console/ui/QueryDlg.h"
#include "console/ui/UpdateDlg.h"
#include "console/ui/UpgradeDlg.h"
#include "controls/ReportCtrl.h"
#include "platform/ui/UiThread.h"
#include "remoteconfig/RemoteConfig.h"

namespace console {
namespace {

std::vector<wxString> WindowTexts(const std::vector<std::string>& row)
{
    std::vector<wxString> texts;
    texts.reserve(row.size());
    for (const auto& text : row)
        texts.push_back(FromGbk(text));
    return texts;
}

// Positions in kBatchedLists, which also index batch_.rows, startRows_ and RowsBefore; the three
// must keep the same order.
constexpr size_t kReturnRows = BatchedListIndex(protocol::ReportList::ReturnData);
constexpr size_t kAlarmRows = BatchedListIndex(protocol::ReportList::Alarm);

} // namespace

void DisplayBatch::Run(const Targets& targets, DisplayQueue::Batch& batch)
{
    platform::ui::AssertUiThread();
    // The constructor reads the starting row counts, so it has to run before the first call is
    // applied.
    DisplayBatch run(targets, batch);
    for (const auto& call : batch.calls)
        std::visit([&run](const auto& c) { run.Apply(c); }, call);
    run.ApplyListRows();
}

DisplayBatch::DisplayBatch(const Targets& targets, DisplayQueue::Batch& batch)
    : targets_(targets), parts_(targets.parts), batch_(batch)
{
    for (size_t i = 0; i < kBatchedLists.size(); ++i) {
        const CReportCtrl* list = ListOf(kBatchedLists[i]);
        // A list that does not exist now, such as the query list with no query dialog open, counts
        // as having no rows.
        startRows_[i] = list ? list->GetItemCount() : 0;
    }
}

CReportCtrl* DisplayBatch::ListOf(protocol::ReportList list) const
{
    switch (list) {
    case protocol::ReportList::Devices:
        return parts_.deviceList;
    case protocol::ReportList::ReturnData:
        return parts_.returnPage ? parts_.returnPage->ReturnList() : nullptr;
    case protocol::ReportList::Alarm:
        return parts_.alarmPage ? parts_.alarmPage->AlarmList() : nullptr;
    case protocol::ReportList::Query:
        return targets_.queryRoute.Current() ? targets_.queryRoute.Current()->AnswerList() : nullptr;
    }
    return nullptr;
}

void DisplayBatch::ApplyListRows()
{
    platform::ui::AssertUiThread();
    for (size_t i = 0; i < kBatchedLists.size(); ++i) {
        const PendingRows& rows = batch_.rows[i];
        CReportCtrl* list = ListOf(kBatchedLists[i]);
        // Rows for a list that is absent are dropped with the batch; they are not held for a later
        // opening.
        if (rows.Empty() || !list)
            continue;
        // Rows that a clear of this batch would delete are never inserted.
        const PendingRows::Outcome outcome = rows.Settle(startRows_[i]);
        if (outcome.cleared)
            list->DeleteAllItems();
        std::vector<std::vector<wxString>> shown;
        // Kept rows from firstShown onward are inserted: with 5 kept and firstShown 3, rows 3 and
        // 4 are, and 2 places are reserved. The min keeps the unsigned subtraction from wrapping
        // to a huge size if firstShown lies past the end.
        shown.reserve(rows.Kept().size() - std::min(outcome.firstShown, rows.Kept().size()));
        for (size_t r = outcome.firstShown; r < rows.Kept().size(); ++r)
            shown.push_back(WindowTexts(rows.Kept()[r].texts));
        list->AppendItems(std::move(shown));
    }
}

// The main log never travels in a batch: the window appends its lines to its log buffer
// as they come and shows the buffer in a step of its own (CVeltrimDlg::Handle).
void DisplayBatch::Apply(const protocol::LogCall&) {}

void DisplayBatch::Apply(const protocol::QueryLogCall& call)
{
    platform::ui::AssertUiThread();
    targets_.queryRoute.Apply([&](CQueryDlg& d) { d.AddQueryLog(call.text); });
}

void DisplayBatch::Apply(const protocol::UpgradeLogCall& call)
{
    platform::ui::AssertUiThread();
    targets_.upgradeRoute.Apply([&](CUpgradeDlg& d) { d.AppendLog(call.text); });
}

void DisplayBatch::Apply(const protocol::ConfigLogCall& call)
{
    platform::ui::AssertUiThread();
    targets_.remoteConfig.ApplyConfigLog(call.text, call.opening);
}

void DisplayBatch::Apply(const protocol::QueryCounterCall& call)
{
    platform::ui::AssertUiThread();
    targets_.queryRoute.Apply([&](CQueryDlg& d) { d.SetCounterText(call.text); });
}

void DisplayBatch::Apply(const protocol::UpgradeVersionCall& call)
{
    platform::ui::AssertUiThread();
    targets_.upgradeRoute.Apply([&](CUpgradeDlg& d) { d.SetVersionText(call.text); });
}

// Only the device list's rows travel with the calls; the batched lists' rows come apart
// (ApplyListRows).
void DisplayBatch::Apply(const protocol::ListRowCall& call)
{
    platform::ui::AssertUiThread();
    CReportCtrl* list = parts_.deviceList;
    if (call.clearAtRows > 0 && list->GetItemCount() >= call.clearAtRows)
        list->DeleteAllItems();
    list->AppendItems({WindowTexts(call.row)});
}

void DisplayBatch::Apply(const protocol::AllDeviceStatesCall& call)
{
    platform::ui::AssertUiThread();
    const wxString text = FromGbk(call.stateText);
    for (int r = 0; r < parts_.deviceList->GetItemCount(); ++r)
        parts_.deviceList->SetItemText(r, 4, text);
}

void DisplayBatch::Apply(const protocol::DeviceRowCall& call)
{
    platform::ui::AssertUiThread();
    if (call.row.empty())
        return;
    CReportCtrl* list = parts_.deviceList;
    const int r = list->FindRow(FromGbk(call.row[0]));
    if (r < 0) {
        list->AppendItems({WindowTexts(call.row)});
        return;
    }
    for (size_t c = 1; c < call.row.size(); ++c)
        list->SetItemText(r, static_cast<int>(c), FromGbk(call.row[c]));
}

void DisplayBatch::Apply(const protocol::ConfigComboCall& call)
{
    platform::ui::AssertUiThread();
    parts_.sendPage->Devices().Update(platform::GbkToUtf8(call.idText), call.op);
}

void DisplayBatch::Apply(const protocol::RelayComboCall& call)
{
    platform::ui::AssertUiThread();
    parts_.controlPage->Devices().Update(platform::GbkToUtf8(call.idText), call.op);
}

void DisplayBatch::Apply(const protocol::ClearCombosCall&)
{
    platform::ui::AssertUiThread();
    parts_.sendPage->Devices().Clear();
    parts_.controlPage->Devices().Clear();
}

void DisplayBatch::ShowServiceCounters(int onlineCount, const RowsBefore& before)
{
    platform::ui::AssertUiThread();
    CCenterCount* counters = parts_.countPage;
    using Figure = CCenterCount::Figure;
    counters->SetFigure(Figure::Devices, parts_.deviceList->GetItemCount());
    counters->SetFigure(Figure::Online, onlineCount);
    counters->SetFigure(Figure::ReturnRecords,
                        batch_.rows[kReturnRows].CountAfter(startRows_[kReturnRows], before[kReturnRows]));
    counters->SetFigure(Figure::AlarmRecords,
                        batch_.rows[kAlarmRows].CountAfter(startRows_[kAlarmRows], before[kAlarmRows]));
}

void DisplayBatch::Apply(const protocol::ServiceCountersCall& call)
{
    platform::ui::AssertUiThread();
    ShowServiceCounters(call.onlineCount, call.rowsBefore);
}

void DisplayBatch::Apply(const protocol::OnlineCountCall& call)
{
    platform::ui::AssertUiThread();
    parts_.countPage->SetFigure(CCenterCount::Figure::Online, call.onlineCount);
}

void DisplayBatch::Apply(const protocol::RefreshCall& call)
{
    platform::ui::AssertUiThread();
    // The same as the off-line text on every row followed by the steps one by one, with
    // each row written once: a row the refresh shows on-line keeps its own state text.
    // The combo-box changes go to both boxes whole, in their order (they touch nothing else).
    CReportCtrl* list = parts_.deviceList;
    std::vector<char> written(static_cast<size_t>(list->GetItemCount()), 0);
    std::vector<std::vector<wxString>> appended;
    std::unordered_map<wxString, size_t, wxStringHash, wxStringEqual> appendedAt;
    std::vector<protocol::DeviceComboList::Op> comboOps;
    for (const auto& step : call.refresh.steps) {
        if (step.row.empty()) {
            comboOps.push_back({platform::GbkToUtf8(step.comboId), step.comboOp});
            continue;
        }
        std::vector<wxString> texts = WindowTexts(step.row);
        const int r = list->FindRow(texts[0]);
        if (r >= 0) {
            for (size_t c = 1; c < texts.size(); ++c)
                list->SetItemText(r, static_cast<int>(c), texts[c]);
            if (texts.size() > 4)
                written[static_cast<size_t>(r)] = 1;
            continue;
        }
        const auto it = appendedAt.find(texts[0]);
        if (it != appendedAt.end()) {
            auto& row = appended[it->second];
            row.resize(std::max(row.size(), texts.size()));
            for (size_t c = 1; c < texts.size(); ++c)
                row[c] = texts[c];
            continue;
        }
        appendedAt.emplace(texts[0], appended.size());
        appended.push_back(std::move(texts));
    }
    const wxString offline = FromGbk(call.refresh.stateText);
    for (size_t r = 0; r < written.size(); ++r)
        if (!written[r])
            list->SetItemText(static_cast<int>(r), 4, offline);
    list->AppendItems(std::move(appended));
    if (!comboOps.empty()) {
        parts_.sendPage->Devices().Update(comboOps);
        parts_.controlPage->Devices().Update(comboOps);
    }
    ShowServiceCounters(call.refresh.onlineCount, call.rowsBefore);
}

} // namespace console
