// The operator dialogs' and the tab pages' private parts, for the window tests: their
// controls and the texts they keep. TestParts(page) gives a tab page's controls.
#pragma once

#include "console/ui/CenterCount.h"
#include "console/ui/ConfigDlg.h"
#include "console/ui/QueryDlg.h"
#include "console/ui/UpdateDlg.h"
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

struct CenterCountTestAccess {
    struct Parts {
        wxTextCtrl* deviceCountEdit;
        wxTextCtrl* onlineCountEdit;
        wxTextCtrl* serviceModeEdit;
        wxTextCtrl* portEdit;
        wxTextCtrl* returnRecordCountEdit;
        wxTextCtrl* alarmRecordCountEdit;
    };
    static Parts Of(const CCenterCount& c)
    {
        return {c.deviceCountEdit, c.onlineCountEdit,       c.serviceModeEdit,
                c.portEdit,        c.returnRecordCountEdit, c.alarmRecordCountEdit};
    }
};

struct ConfigDlgTestAccess {
    struct Parts {
        wxComboBox* deviceCombo;
        wxCheckBox* hexCheck;
        wxTextCtrl* contentEdit;
    };
    static Parts Of(const CConfigDlg& d) { return {d.deviceCombo, d.hexCheck, d.contentEdit}; }
};

struct UpdateDlgTestAccess {
    struct Parts {
        wxComboBox* deviceCombo;
        std::array<wxComboBox*, 4> optoStyleCombo;
        std::array<wxComboBox*, 4> relayStyleCombo;
        std::array<wxTextCtrl*, 4> periodEdit;
    };
    static Parts Of(const CUpdateDlg& d) { return {d.deviceCombo, d.optoStyleCombo, d.relayStyleCombo, d.periodEdit}; }
};

inline CenterCountTestAccess::Parts TestParts(const CCenterCount* c) { return CenterCountTestAccess::Of(*c); }
inline ConfigDlgTestAccess::Parts TestParts(const CConfigDlg* d) { return ConfigDlgTestAccess::Of(*d); }
inline UpdateDlgTestAccess::Parts TestParts(const CUpdateDlg* d) { return UpdateDlgTestAccess::Of(*d); }

} // namespace console
