// CVeltrimApp: the application object. It runs the main window and ends the program
// when that window closes.
#pragma once

#include <wx/app.h>

namespace console {

class CVeltrimApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;
};

} // namespace console
