// Helpers of the window tests: waiting on conditions while the event loop runs, real mouse
// input through XTest, and screenshots kept under <build>/artifacts/.
#pragma once

#include <functional>
#include <string>

#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/window.h>

namespace wxtest {

// Runs the event loop until `done` holds or `ms` pass; returns `done()`.
bool WaitFor(const std::function<bool()>& done, int ms = 3000);
// Runs the event loop for a moment.
void Pump(int ms = 50);

// A shown top-level frame for one test (destroyed with the fixture).
wxFrame* NewFrame(const wxString& title, wxSize size = wxSize(800, 500));
void CloseFrame(wxFrame* frame);

// Real mouse input at a point of `window` (client coordinates).
void MoveMouse(wxWindow* window, wxPoint client);
void Click(wxWindow* window, wxPoint client);
void DoubleClick(wxWindow* window, wxPoint client);
void Drag(wxWindow* window, wxPoint from, wxPoint to);

// Saves the screen area of `window` as <artifacts>/<name>.png; returns the path.
std::string Screenshot(wxWindow* window, const std::string& name);
// What the screen shows of an area of `window` (client coordinates).
wxImage GrabArea(wxWindow* window, const wxRect& client);
// Whether the area holds a pixel close to the colour.
bool ScreenHasColour(wxWindow* window, const wxColour& colour, int tolerance = 12);

std::string ArtifactsDir();

} // namespace wxtest
