// CCenterCount: tab page 4, the service figures (template 160, ids in
// ids/CenterCountIds.h). UI thread only.
#pragma once

#include <wx/panel.h>
#include <wx/textctrl.h>

namespace console {

class CCenterCount : public wxPanel {
public:
    bool Create(wxWindow* parent);

    wxTextCtrl* deviceCountEdit = nullptr;
    wxTextCtrl* onlineCountEdit = nullptr;
    wxTextCtrl* serviceModeEdit = nullptr;
    wxTextCtrl* portEdit = nullptr;
    wxTextCtrl* returnRecordCountEdit = nullptr;
    wxTextCtrl* alarmRecordCountEdit = nullptr;

private:
    void OnInitDialog();
};

} // namespace console
