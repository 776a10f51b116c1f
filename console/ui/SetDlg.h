// CSetDlg: the settings dialog (template 140): listening port, off-line time and service
// type, read from and written to IniPath. UI thread only.
#pragma once

#include <string>

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>

namespace console {

class CSetDlg : public wxDialog {
public:
    static constexpr int kTemplate = 140;

    // Loads the template and runs the start-up; false when the template is missing.
    bool Create(wxWindow* parent);

    // Read by the caller after ShowModal() returned wxID_OK.
    std::string portText;
    std::string offTimeText;
    int tcpChosen = 1;

    wxComboBox* offTimeCombo = nullptr;     // 1009
    wxComboBox* portCombo = nullptr;        // 1008
    wxChoice* serviceTypeCombo = nullptr;   // 1037

    // The OK button: validates, writes the file and closes.
    void OnOK();

private:
    void OnInitDialog();
};

} // namespace console
