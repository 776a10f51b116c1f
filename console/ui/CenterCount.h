// CCenterCount: tab page 4, the service figures (template 160). UI thread only.
#pragma once

#include <wx/panel.h>
#include <wx/textctrl.h>

namespace console {

class CCenterCount : public wxPanel {
public:
    static constexpr int kTemplate = 160;

    bool Create(wxWindow* parent);

    wxTextCtrl* deviceCountEdit = nullptr;        // 1012
    wxTextCtrl* onlineCountEdit = nullptr;        // 1017
    wxTextCtrl* serviceModeEdit = nullptr;        // 1018
    wxTextCtrl* portEdit = nullptr;               // 1036
    wxTextCtrl* returnRecordCountEdit = nullptr;  // 1019
    wxTextCtrl* alarmRecordCountEdit = nullptr;   // 1020

private:
    void OnInitDialog();
};

} // namespace console
