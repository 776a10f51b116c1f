// CQueryDlg: the query dialog (template 147). The operator asks the one device it was
// opened for for the current samples of the ticked channels or for its counter; the
// answers arrive through the engine's display calls while the dialog is open (the main
// window routes them here, on the UI thread; answer rows go straight into `queryList`).
// UI thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "controls/ReportCtrl.h"
#include "protocol/DeviceId.h"
#include "protocol/Display.h"

namespace console {

class CQueryDlg : public wxDialog {
public:
    static constexpr int kTemplate = 147;
    static constexpr int kColumns = 33;
    static constexpr std::array<int, 8> kDigitalIds{1016, 1020, 1021, 1022, 1023, 1024, 1025, 1026};
    static constexpr std::array<int, 8> kAnalogIds{1027, 1028, 1029, 1030, 1031, 1032, 1033, 1034};
    // The log restarts with the new text once it reaches this many characters.
    static constexpr size_t kLogRestart = 30000;

    // Stores the ID and names its device as the one whose answers the dialog takes; a text
    // that is not 8 hexadecimal characters names none and gets its box (owner `owner`).
    // Called before Create.
    void SetDeviceId(const std::string& idText, wxWindow* owner = nullptr);
    // Loads the template and runs the start-up; false when the template is incomplete.
    bool Create(wxWindow* parent);

    // The receive thread's display calls, carried out here on the UI thread (GBK texts).
    void AddQueryLog(const std::string& text);
    void SetCounterText(const std::string& text);

    // Buttons 1013, 1014 and 1047.
    void OnQueryAcquisition();
    void OnQueryCounter();
    void OnClearQueryLog();

    std::string idText;
    protocol::DeviceKey deviceKey = 0;
    std::string queryLogText;                      // GBK
    // 1 while the dialog runs from the main window's command; read by the receive thread.
    std::atomic<uint8_t>& OpenFlag = protocol::QueryOpenFlag;
    // The device whose answers reach the dialog while OpenFlag is set; named by SetDeviceId.
    protocol::DialogDevice& OpenDevice = protocol::QueryDevice;
    std::array<wxCheckBox*, 16> channelChecks{};   // digital 1-8, then analog 1-8
    CReportCtrl* queryList = nullptr;              // 1035
    wxTextCtrl* counterEdit = nullptr;             // 1012
    wxTextCtrl* idEdit = nullptr;                  // 1017
    wxTextCtrl* queryLogEdit = nullptr;            // 1018

private:
    void OnInitDialog();
};

} // namespace console
