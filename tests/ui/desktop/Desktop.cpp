/*
 * Brings up a separate X display as child processes and lets tests inspect the windows on it.
 * Start launches the server, then the window manager and, on request, the tray host, waiting after
 * each for a sign on the display that it is ready, since the later ones connect to the server.
 * Desktop holds the process ids, which Spawn yields and End clears. The query functions share one
 * Xlib connection that follows the DISPLAY variable, so Start has to set that before they can see
 * the new display.
 */
#include "Desktop.h"

#include "tests/fixtures/Shell.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace desktoptest {
namespace {

// Returns the child's pid, or -1 when fork fails. A program that cannot be executed exits with 127
// and is not reported here; the caller notices when its wait for readiness fails.
pid_t Spawn(const std::vector<std::string>& argv, int keepFd = -1)
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    setpgid(0, 0);
    // The desktop ends with the test program even when that one does not get to end it
    // (a sanitizer's abort, a time-out's kill).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died between fork and prctl, and then the death signal would not come; a
    // changed parent pid reveals that.
    if (getppid() != parent)
        _exit(0);
    const int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
    }
    // Drops inherited descriptors, among them the read end of the pipe in Start. keepFd is the one
    // the new program needs.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepFd)
            ::close(fd);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Asks with SIGTERM and allows about a second, 100 polls of 10 ms, before SIGKILL. If the loop has
// already reaped the child, the next waitpid returns -1 and not 0, so the kill is skipped. The pid
// becomes -1, which makes a repeated call do nothing.
void End(int& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    pid = -1;
}

// Waits (real time: these are other processes starting) until `ready` holds.
template <class F>
bool WaitFor(F ready, int ms = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

::Display* Connection()
{
    // One connection is kept until DISPLAY changes and is then replaced, so callers must not close
    // it or hold on to the pointer. A failed open leaves null and the next call tries again, which
    // Start relies on while the server comes up.
    static ::Display* d = nullptr;
    static std::string opened;
    const char* name = std::getenv("DISPLAY");
    if (!name)
        return nullptr;
    if (d && opened == name)
        return d;
    if (d)
        XCloseDisplay(d);
    d = XOpenDisplay(name);
    opened = name;
    return d;
}

bool SelectionOwned(const char* atomName)
{
    ::Display* d = Connection();
    if (!d)
        return false;
    const Atom atom = XInternAtom(d, atomName, False);
    XSync(d, False);
    return XGetSelectionOwner(d, atom) != None;
}

std::vector<long> CardinalProperty(Window w, const char* name)
{
    std::vector<long> out;
    ::Display* d = Connection();
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        // Xlib hands out 32-bit items as longs, 8 bytes each on 64-bit Linux, hence the cast. An
        // absent property or another format gives an empty result.
        if (format == 32)
            for (unsigned long i = 0; i < count; ++i)
                out.push_back(reinterpret_cast<long*>(data)[i]);
        XFree(data);
    }
    return out;
}

bool HasProperty(Window w, Atom atom)
{
    int n = 0;
    Atom* atoms = XListProperties(Connection(), w, &n);
    bool found = false;
    for (int i = 0; i < n; ++i)
        found = found || atoms[i] == atom;
    if (atoms)
        XFree(atoms);
    return found;
}

// Depth-first search below `w` for an embedded icon (a window carrying _XEMBED_INFO).
Window FindEmbedded(Window w, Atom xembed)
{
    ::Display* d = Connection();
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n))
        return None;
    Window found = None;
    for (unsigned i = 0; i < n && found == None; ++i) {
        XWindowAttributes a;
        // An icon counts only when viewable, that is mapped along with its ancestors; otherwise
        // the search goes on below it.
        if (HasProperty(children[i], xembed) && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
            found = children[i];
        else
            found = FindEmbedded(children[i], xembed);
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

Desktop& Desktop::Instance()
{
    static Desktop desktop;
    return desktop;
}

bool Desktop::Start(bool withTray)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    // With -displayfd the server picks a free display number itself and writes it to the pipe, so
    // no fixed number can clash with a running display.
    serverPid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24", "-nolisten",
                        "tcp", "-noreset"},
                       fds[1]);
    ::close(fds[1]);
    std::string number;
    char c;
    // Blocks until the newline. The parent's write end is already closed, so a server that dies
    // early ends the read and number stays empty. Reading 99 gives the display :99.
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (number.empty())
        return false;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("XAUTHORITY");
    if (!WaitFor([] { return Connection() != nullptr; }))
        return false;
    wmPid_ = Spawn({"openbox", "--sm-disable"});
    const bool wm = WaitFor([] {
        ::Display* d = Connection();
        // A window manager sets this root property once it has taken charge.
        return d && !CardinalProperty(DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK").empty();
    });
    if (!wm)
        return false;
    return !withTray || StartTrayHost();
}

bool Desktop::StartTrayHost()
{
    if (trayPid_ > 0)
        return true;
    trayPid_ = Spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "120",
                      "--heighttype", "pixel", "--height", "32", "--SetDockType", "true", "--expand", "true"});
    return WaitFor([] { return SelectionOwned("_NET_SYSTEM_TRAY_S0"); });
}

void Desktop::StopTrayHost()
{
    End(trayPid_);
    // The server drops the selection when its owner's connection closes; waiting for that keeps a
    // following check from still seeing a host.
    WaitFor([] { return !SelectionOwned("_NET_SYSTEM_TRAY_S0"); }, 3000);
}

void Desktop::Stop()
{
    // The clients end before the server they are connected to.
    End(trayPid_);
    End(wmPid_);
    End(serverPid_);
}

std::string Xdo(const std::string& arguments)
{
    return tessaly::fixtures::ShellOutput("xdotool " + arguments + " 2>/dev/null");
}

FrameExtents ExtentsOf(unsigned long xid)
{
    FrameExtents e;
    const auto v = CardinalProperty(static_cast<Window>(xid), "_NET_FRAME_EXTENTS");
    // The property lists left, right, top and bottom in that order; without it the extents keep
    // their defaults.
    if (v.size() == 4) {
        e.left = static_cast<int>(v[0]);
        e.right = static_cast<int>(v[1]);
        e.top = static_cast<int>(v[2]);
        e.bottom = static_cast<int>(v[3]);
    }
    return e;
}

std::string WmStateOf(unsigned long xid)
{
    ::Display* d = Connection();
    std::string out;
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, static_cast<Window>(xid), XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        // Each state name is followed by a space, the last one too; a window without states gives
        // an empty string.
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(d, reinterpret_cast<Atom*>(data)[i]);
            out += std::string(name ? name : "") + " ";
            if (name)
                XFree(name);
        }
        XFree(data);
    }
    return out;
}

bool TrayIconCentre(int& x, int& y)
{
    ::Display* d = Connection();
    if (!d)
        return false;
    XSync(d, False);
    const Window icon = FindEmbedded(DefaultRootWindow(d), XInternAtom(d, "_XEMBED_INFO", False));
    if (icon == None)
        return false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, icon, &a))
        return false;
    Window child;
    int rx = 0, ry = 0;
    // The attributes give a position relative to the icon's parent, so its origin is translated to
    // the root. An origin of 1490, 970 and a size of 24 by 24 give the centre 1502, 982.
    XTranslateCoordinates(d, icon, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
    x = rx + a.width / 2;
    y = ry + a.height / 2;
    return a.width > 0 && a.height > 0;
}

unsigned long ActiveWindow()
{
    ::Display* d = Connection();
    if (!d)
        return 0;
    const auto v = CardinalProperty(DefaultRootWindow(d), "_NET_ACTIVE_WINDOW");
    return v.empty() ? 0 : static_cast<unsigned long>(v[0]);
}

} // namespace desktoptest

namespace desktoptest {

unsigned long XidOf(void* gtkWidget)
{
    // A widget that is null or not yet realized has no GdkWindow and gives 0.
    GdkWindow* g = gtkWidget ? gtk_widget_get_window(static_cast<GtkWidget*>(gtkWidget)) : nullptr;
    return g ? GDK_WINDOW_XID(g) : 0;
}

} // namespace desktoptest
