// CSetDlg: the settings dialog (template 140, ids in ids/SetDlgIds.h): listening port, off-line time and service
// type, read from and written to IniPath. UI thread only.
#pragma once

#include <string>

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>

namespace console {

class CSetDlg : public wxDialog {
public:
    // Loads the template and runs the start-up; false when the template is missing.
    bool Create(wxWindow* parent);

    // Read by the caller after ShowModal() returned wxID_OK.
    std::string portText;
    std::string offTimeText;
    int tcpChosen = 1;

    wxComboBox* offTimeCombo = nullptr;
    wxComboBox* portCombo = nullptr;
    wxChoice* serviceTypeCombo = nullptr;

    // The OK button: validates, writes the file and closes.
    void OnOK();

private:
    void OnInitDialog();
};

} // namespace console
