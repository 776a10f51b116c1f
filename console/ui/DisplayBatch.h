// One batch of the main window's display calls (console/DisplayQueue.h) carried out on its
// controls: the calls in the order made, each by the apply function of its kind, then the
// rows of the batched lists in the order of kBatchedLists. A kind of call without an
// apply function here does not compile (protocol/DisplayCalls.h says what else a new call
// takes).
//
// The calls aimed at the query, upgrade and remote-configuration dialogs reach the
// opening that runs now; with none open they do nothing. UI thread.
#pragma once

#include <array>

#include "console/DisplayQueue.h"
#include "console/ui/DialogRoute.h"
#include "console/ui/MainWindowParts.h"

namespace remoteconfig {
class CRemoteConfig;
}

namespace console {

class CQueryDlg;
class CUpgradeDlg;

class DisplayBatch {
public:
    // Where the calls go.
    struct Targets {
        const MainWindowParts& parts;
        const DialogRoute<CQueryDlg>& queryRoute;
        const DialogRoute<CUpgradeDlg>& upgradeRoute;
        remoteconfig::CRemoteConfig& remoteConfig;
    };

    // Carries out `batch`, as the display queue handed it out.
    static void Run(const Targets& targets, DisplayQueue::Batch& batch);

private:
    DisplayBatch(const Targets& targets, DisplayQueue::Batch& batch);
    void ApplyListRows();

    // One apply function per kind of call.
    void Apply(const protocol::LogCall& call);
    void Apply(const protocol::QueryLogCall& call);
    void Apply(const protocol::UpgradeLogCall& call);
    void Apply(const protocol::ConfigLogCall& call);
    void Apply(const protocol::QueryCounterCall& call);
    void Apply(const protocol::UpgradeVersionCall& call);
    void Apply(const protocol::ListRowCall& call);
    void Apply(const protocol::AllDeviceStatesCall& call);
    void Apply(const protocol::DeviceRowCall& call);
    void Apply(const protocol::ConfigComboCall& call);
    void Apply(const protocol::RelayComboCall& call);
    void Apply(const protocol::ClearCombosCall& call);
    void Apply(const protocol::ServiceCountersCall& call);
    void Apply(const protocol::OnlineCountCall& call);
    void Apply(const protocol::RefreshCall& call);

    // The four counters, with the two lists' row counts as they were when `before` was
    // taken.
    void ShowServiceCounters(int onlineCount, const RowsBefore& before);
    CReportCtrl* ListOf(protocol::ReportList list) const;

    const Targets& targets_;
    const MainWindowParts& parts_;
    DisplayQueue::Batch& batch_;
    // The batched lists' row counts before the batch, from which its rows are counted.
    std::array<int, kBatchedLists.size()> startRows_{};
};

} // namespace console
