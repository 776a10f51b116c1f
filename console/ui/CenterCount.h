// CCenterCount: tab page 4, the service figures (template 160, ids in
// ids/CenterCountIds.h). UI thread only.
#pragma once

#include <wx/panel.h>
#include <wx/textctrl.h>

namespace console {

class CCenterCount : public wxPanel {
public:
    bool Create(wxWindow* parent);

    // The figures the page shows, each written as a decimal number.
    enum class Figure { Devices, Online, ReturnRecords, AlarmRecords };
    void SetFigure(Figure figure, int value);
    // The service style and the listening port.
    void ShowService(const wxString& modeText, const wxString& portText);

private:
    friend struct CenterCountTestAccess;
    void OnInitDialog();

    wxTextCtrl* deviceCountEdit = nullptr;
    wxTextCtrl* onlineCountEdit = nullptr;
    wxTextCtrl* serviceModeEdit = nullptr;
    wxTextCtrl* portEdit = nullptr;
    wxTextCtrl* returnRecordCountEdit = nullptr;
    wxTextCtrl* alarmRecordCountEdit = nullptr;
};

} // namespace console
