// The operator dialogs' private parts, for the window tests: their controls and the texts
// they keep.
#pragma once

#include "console/ui/QueryDlg.h"
#include "console/ui/UpgradeDlg.h"

namespace console {

struct QueryDlgTestAccess {
    struct Parts {
        std::string& idText;
        protocol::DeviceKey& deviceKey;
        std::string& queryLogText;
        std::array<wxCheckBox*, 16>& channelChecks;
        CReportCtrl*& queryList;
        wxTextCtrl*& counterEdit;
        wxTextCtrl*& idEdit;
        wxTextCtrl*& queryLogEdit;
    };
    static Parts Of(CQueryDlg& d)
    {
        return {d.idText,        d.deviceKey, d.queryLogText, d.channelChecks, d.queryList,
                d.counterEdit,   d.idEdit,    d.queryLogEdit};
    }
};

struct UpgradeDlgTestAccess {
    struct Parts {
        std::string& logText;
        wxTextCtrl*& serverIpCtrl;
        wxChoice*& protocolCombo;
        wxComboBox*& serverPortCombo;
        wxTextCtrl*& versionNameEdit;
        wxTextCtrl*& logEdit;
        wxTextCtrl*& currentIdEdit;
        wxTextCtrl*& appVersionEdit;
    };
    static Parts Of(CUpgradeDlg& d)
    {
        return {d.logText, d.serverIpCtrl, d.protocolCombo, d.serverPortCombo, d.versionNameEdit,
                d.logEdit, d.currentIdEdit, d.appVersionEdit};
    }
    static wxTextCtrl*& PasswordEdit(CPasswordDlg& p) { return p.passwordEdit; }
};

} // namespace console
