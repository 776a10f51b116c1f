// CQueryDlg: the query dialog (template 147, ids in ids/QueryDlgIds.h). The operator asks the one device it was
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
    static constexpr int kColumns = 33;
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

    // The buttons "Query Acquisition Info", "Query Counter" and "Clear Query Log".
    void OnQueryAcquisition();
    void OnQueryCounter();
    void OnClearQueryLog();

    // 1 while the dialog runs from the main window's command; read by the receive thread.
    std::atomic<uint8_t>& OpenFlag = protocol::QueryOpenFlag;
    // The device whose answers reach the dialog while OpenFlag is set; named by SetDeviceId.
    protocol::DialogDevice& OpenDevice = protocol::QueryDevice;

    // The answer list, which the display batch fills (null before Create).
    CReportCtrl* AnswerList() const { return queryList; }

private:
    friend struct QueryDlgTestAccess;
    void OnInitDialog();

    std::string idText;
    protocol::DeviceKey deviceKey = 0;
    std::string queryLogText;                      // GBK
    std::array<wxCheckBox*, 16> channelChecks{};   // digital 1-8, then analog 1-8
    CReportCtrl* queryList = nullptr;
    wxTextCtrl* counterEdit = nullptr;
    wxTextCtrl* idEdit = nullptr;
    wxTextCtrl* queryLogEdit = nullptr;
};

} // namespace console
