// The remote-configuration dialog's and its pages' private parts, for the window tests: the
// controls they hold (as they stand at the call) and the dialog's device key. TestParts(x)
// gives them for the dialog, a grid page or the Modbus page.
#pragma once

#include <cstdint>

#include "remoteconfig/ConfigPages.h"
#include "remoteconfig/RemoteConfig.h"

namespace remoteconfig {

struct RemoteConfigTestAccess {
    struct Parts {
        uint32_t deviceKey;
        wxDialog* window;
        wxNotebook* tabControl;
        wxTextCtrl* logEdit;
        wxTextCtrl* idEdit;
        wxTextCtrl* commandEdit;
        wxCheckBox* newLineBox;
        wxButton* loadButton;
        wxButton* setButton;
        wxButton* sendButton;
        wxButton* stopLoadButton;
        wxButton* clearLogButton;
    };
    static Parts Of(const CRemoteConfig& d)
    {
        return {d.deviceKey,   d.window,     d.tabControl, d.logEdit,        d.idEdit,        d.commandEdit,
                d.newLineBox,  d.loadButton, d.setButton,  d.sendButton,     d.stopLoadButton, d.clearLogButton};
    }
};

struct GridPageTestAccess {
    struct Parts {
        CListCtrlEx* grid;
        wxComboBox* choiceEditor;
        wxTextCtrl* numberEditor;
        wxTextCtrl* textEditor;
    };
    static Parts Of(const CGridPage& p) { return {p.grid, p.choiceEditor, p.numberEditor, p.textEditor}; }
};

struct ModbusDlgTestAccess {
    struct Parts {
        wxComboBox* modbusModeCombo;
        wxComboBox* rtuModeCombo;
        wxComboBox* clockSourceCombo;
        wxComboBox* weekdayCombo;
        wxTextCtrl* addressEdit;
        wxTextCtrl* timeEdit;
        wxDatePickerCtrl* datePicker;
        wxTimePickerCtrl* timePicker;
        wxButton* setTimeButton;
    };
    static Parts Of(const CModbusDlg& p)
    {
        return {p.modbusModeCombo, p.rtuModeCombo, p.clockSourceCombo, p.weekdayCombo, p.addressEdit,
                p.timeEdit,        p.datePicker,   p.timePicker,       p.setTimeButton};
    }
};

inline RemoteConfigTestAccess::Parts TestParts(const CRemoteConfig& d) { return RemoteConfigTestAccess::Of(d); }
inline GridPageTestAccess::Parts TestParts(const CGridPage& p) { return GridPageTestAccess::Of(p); }
inline ModbusDlgTestAccess::Parts TestParts(const CModbusDlg& p) { return ModbusDlgTestAccess::Of(p); }

} // namespace remoteconfig
