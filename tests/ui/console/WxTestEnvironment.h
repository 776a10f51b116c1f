// wxWidgets for a window test: one application object and an active event loop for the
// whole test program, and helpers that let the loop run until a condition holds.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/string.h>
#include <wx/window.h>

#include "platform/ui/MessageBoxes.h"
#include "tests/fixtures/SettingsFile.h"

namespace console {
class CVeltrimDlg;
}

namespace consoletest {

// Runs the event loop (timers, posted calls, idle updates) until `done` holds or
// `timeoutMs` passed; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000);
// Runs the loop for a while.
void Pump(int ms = 50);

// Saves what the screen shows of `window` as a PNG under the artifacts folder; returns
// the file's path (empty on failure).
std::string SaveScreenshot(wxWindow* window, const std::string& name);

// The colour the screen shows at a point of `window` (client coordinates), once it is
// painted, as "rgb(r, g, b)".
std::string ScreenColourAt(wxWindow* window, wxPoint point);

// Real input through the X server: the pointer to the middle of `control` (its top-level
// window raised first), a click there, text typed into it.
void MoveTo(wxWindow* control);
void ClickOn(wxWindow* control);
void TypeInto(wxWindow* control, const char* text);

// Records message boxes instead of showing them; answers `answer`.
class RecordingBoxes : public platform::ui::IMessageBoxPresenter {
public:
    struct Box {
        wxString text, caption;
        unsigned flags;
    };
    RecordingBoxes();
    ~RecordingBoxes() override;
    int Show(wxWindow* owner, const wxString& text, const wxString& caption, unsigned flags) override;
    std::vector<Box> boxes;
    int answer = platform::IdOk;
};

// The program's main window for a test: a directory of its own holding a settings file (by
// default for the TCP service on a free loopback port), the window started and shown.
// Close() stops the service, closes the window and removes the directory (the destructor
// does it too). The one way the window tests make a main window.
class ProgramWindow {
public:
    ProgramWindow() = default;
    ~ProgramWindow() { Close(); }
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;
    // False when no directory or free port could be had. A port of 0 in `settings`: a free one.
    bool Open(const std::string& tag, tessaly::fixtures::ServiceSettings settings = {});
    void Close();
    // Starts the service through its command. A port found free may be taken by another
    // test run before the service binds it: a few more tries, each on a fresh port.
    bool StartService();

    console::CVeltrimDlg* window = nullptr;
    std::string dir;
    int port = 0;
    bool initialised = false;   // what the window's start-up returned
    bool destroyed = false;     // the window has gone
};

} // namespace consoletest
