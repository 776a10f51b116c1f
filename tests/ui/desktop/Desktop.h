// A desktop of its own for the window tests that need one: a virtual X server, a window
// manager (openbox) and a tray host (trayer), started before the toolkit and ended with
// the test program. Real input goes through the X server's input simulation (xdotool).
#pragma once

#include <string>

namespace desktoptest {

class Desktop {
public:
    // Starts the server and the window manager; the tray host when `withTray`. Sets DISPLAY.
    bool Start(bool withTray = true);
    void Stop();
    bool StartTrayHost();
    void StopTrayHost();
    bool TrayHostRunning() const { return trayPid_ > 0; }
    const std::string& Display() const { return display_; }
    static Desktop& Instance();

private:
    int serverPid_ = -1, wmPid_ = -1, trayPid_ = -1;
    std::string display_;
};

// xdotool with the given arguments; returns its output.
std::string Xdo(const std::string& arguments);

// Where the window manager put its frame around the client window `xid`: the frame's
// extents (left, right, top, bottom) in pixels.
struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
};
FrameExtents ExtentsOf(unsigned long xid);
// The window manager's state atoms of `xid` ("_NET_WM_STATE_MAXIMIZED_VERT" ...), blank-separated.
std::string WmStateOf(unsigned long xid);
// The tray icon's window (embedded in the tray host) and its centre on the screen; false
// when there is none.
bool TrayIconCentre(int& x, int& y);
// The X window of a toolkit window (its GtkWidget), 0 before it is realized.
unsigned long XidOf(void* gtkWidget);
// The window that has the input focus (the active one), 0 when none.
unsigned long ActiveWindow();

} // namespace desktoptest
