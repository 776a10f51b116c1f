// Runs the window tests inside an initialised wxWidgets with an active event loop.
#include "WxTest.h"

#include "platform/ui/UiThread.h"

#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/uiaction.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace wxtest {

std::string ArtifactsDir()
{
    // The mkdir may find the directory already there, which does no harm. It creates just the last
    // path component, so the parent must exist.
    const std::string dir = TESSALY_ARTIFACTS_DIR;
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

// Makes at least one pass, even for 0 ms. The short sleep keeps the loop from spinning at full
// load.
void Pump(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
}

// The condition is tested before any event is handled, so one that already holds returns at once.
// After the deadline it is asked once more, as the last pass may have made it true.
bool WaitFor(const std::function<bool()>& done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        wxTheApp->ProcessPendingEvents();
        wxYield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

wxFrame* NewFrame(const wxString& title, wxSize size)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, title, wxPoint(20, 20), size);
    frame->Show();
    frame->Raise();
    // Showing completes only with the window manager's help, and mouse input and screenshots need
    // the frame on the screen. The further 100 ms give layout and painting time to settle.
    WaitFor([frame] { return frame->IsShownOnScreen(); });
    Pump(100);
    return frame;
}

// A null frame is accepted; the idle passes run all the same.
void CloseFrame(wxFrame* frame)
{
    if (frame)
        frame->Destroy();
    // Destroyed windows go at idle time; run it so the next test starts on a clean screen.
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessIdle();
        Pump(10);
    }
}

namespace {
wxPoint Screen(wxWindow* window, wxPoint client) { return window->ClientToScreen(client); }
} // namespace

void MoveMouse(wxWindow* window, wxPoint client)
{
    // Other tests' windows may share the display: ours go on top before the mouse moves.
    if (wxWindow* top = wxGetTopLevelParent(window))
        top->Raise();
    wxUIActionSimulator sim;
    sim.MouseMove(Screen(window, client));
    Pump(40);
}

void Click(wxWindow* window, wxPoint client)
{
    MoveMouse(window, client);
    wxUIActionSimulator sim;
    sim.MouseClick();
    Pump(80);
}

void DoubleClick(wxWindow* window, wxPoint client)
{
    MoveMouse(window, client);
    wxUIActionSimulator sim;
    sim.MouseDblClick();
    Pump(120);
}

// Presses at one point, moves in eight steps and releases at the other, so the control sees a run
// of motion events rather than one jump. The pause after the press lets the control handle it
// before the first move arrives.
void Drag(wxWindow* window, wxPoint from, wxPoint to)
{
    wxUIActionSimulator sim;
    MoveMouse(window, from);
    sim.MouseDown();
    Pump(60);
    const wxPoint a = Screen(window, from), b = Screen(window, to);
    for (int i = 1; i <= 8; ++i) {
        // Multiplying before dividing makes the last step land exactly on the target: over 495
        // pixels step 1 gives 61 and step 8 gives 495.
        sim.MouseMove(a + (b - a) * i / 8);
        Pump(20);
    }
    sim.MouseUp();
    Pump(100);
}

namespace {

// The screen area of the window as the X server shows it.
wxBitmap Grab(wxWindow* window)
{
    // GrabArea takes client coordinates, so the window's outer corner is converted back to them;
    // it can come out negative where a border or bar precedes the client area.
    return wxBitmap(GrabArea(window, wxRect(window->ScreenToClient(window->GetScreenPosition()), window->GetSize())));
}

} // namespace

// Reads the root window, so the result is what the display really shows there, including another
// window lying on top. If the display cannot be opened or the read fails, a black image comes
// back.
wxImage GrabArea(wxWindow* window, const wxRect& client)
{
    window->Refresh();
    window->Update();
    Pump(80);
    const wxRect r(window->ClientToScreen(client.GetTopLeft()), client.GetSize());
    wxImage image(std::max(r.width, 1), std::max(r.height, 1));
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return image;
    XSync(display, False);
    XImage* shot = XGetImage(display, DefaultRootWindow(display), r.x, r.y, static_cast<unsigned>(r.width),
                             static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    if (shot) {
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                const unsigned long p = XGetPixel(shot, x, y);
                // The shifts take the pixel as red, green and blue bytes from the top down:
                // 0x228B22 gives 34, 139, 34.
                image.SetRGB(x, y, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
            }
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
    return image;
}

std::string Screenshot(wxWindow* window, const std::string& name)
{
    const std::string path = ArtifactsDir() + "/" + name + ".png";
    Grab(window).SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
    return path;
}

// The tolerance applies to each channel by itself: with 12, a green of 139 matches 127 to 151. One
// matching pixel is enough.
bool ScreenHasColour(wxWindow* window, const wxColour& c, int tol)
{
    const wxImage image = Grab(window).ConvertToImage();
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (std::abs(image.GetRed(x, y) - c.Red()) <= tol && std::abs(image.GetGreen(x, y) - c.Green()) <= tol &&
                std::abs(image.GetBlue(x, y) - c.Blue()) <= tol)
                return true;
    return false;
}

} // namespace wxtest

int main(int argc, char** argv)
{
    bool listing = false;
    // This must precede InitGoogleTest, which removes the flags it knows from argv. Comparing 18
    // characters matches the bare flag and also --gtest_list_tests=1.
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    testing::InitGoogleTest(&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();   // listing needs no display
    // The app object is set first so that wxEntryStart uses it instead of creating one itself.
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "wxWidgets could not start (no display?)\n");
        return 1;
    }
    wxInitAllImageHandlers();
    int rc = 1;
    {
        // The loop is never run as such; being the active one, it serves wxYield inside Pump and
        // WaitFor. The block destroys it before wxEntryCleanup takes the toolkit down.
        wxEventLoop loop;
        wxEventLoopBase::SetActive(&loop);
        // Called on the thread that runs the tests, so their bodies count as UI thread code.
        platform::ui::InitUiThread();
        rc = RUN_ALL_TESTS();
        platform::ui::ShutdownUiThread();
        wxEventLoopBase::SetActive(nullptr);
    }
    wxEntryCleanup();
    return rc;
}

#if defined(TESSALY_SANITIZE_THREAD)
// The toolkit's own worker threads (GLib, GIO, GTK) are not instrumented; their races are not ours.
extern "C" const char* __tsan_default_suppressions()
{
    // Each library has two entries, one for race reports and one for deadlock reports, every entry
    // on a line of its own as the suppression format requires.
    return "race:libglib-2.0.so.0\ndeadlock:libglib-2.0.so.0\n"
           "race:libgio-2.0.so.0\ndeadlock:libgio-2.0.so.0\n"
           "race:libgobject-2.0.so.0\ndeadlock:libgobject-2.0.so.0\n"
           "race:libgtk-3.so.0\ndeadlock:libgtk-3.so.0\n"
           "race:libgdk-3.so.0\ndeadlock:libgdk-3.so.0\n"
           "race:libfontconfig.so.1\ndeadlock:libfontconfig.so.1\n"
           "race:libpango-1.0.so.0\ndeadlock:libpango-1.0.so.0\n"
           "race:libpangocairo-1.0.so.0\ndeadlock:libpangocairo-1.0.so.0\n"
           "race:libpangoft2-1.0.so.0\ndeadlock:libpangoft2-1.0.so.0\n"
           "race:libcairo.so.2\ndeadlock:libcairo.so.2\n"
           "race:libharfbuzz.so.0\ndeadlock:libharfbuzz.so.0\n"
           "race:libatk-1.0.so.0\ndeadlock:libatk-1.0.so.0\n"
           "race:libatk-bridge-2.0.so.0\ndeadlock:libatk-bridge-2.0.so.0\n"
           "race:libatspi.so.0\ndeadlock:libatspi.so.0\n"
           "race:libdbus-1.so.3\ndeadlock:libdbus-1.so.3\n"
           "race:libgdk_pixbuf-2.0.so.0\ndeadlock:libgdk_pixbuf-2.0.so.0\n"
           "race:libX11.so.6\ndeadlock:libX11.so.6\n"
           "race:libxcb.so.1\ndeadlock:libxcb.so.1\n"
           "race:libdconf.so.1\ndeadlock:libdconf.so.1\n";
}
#endif
