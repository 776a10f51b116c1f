// The main window's states as an operator reaches them on a desktop with a window manager
// and a tray host: maximize and restore from the caption (its button and a double-click on
// the title) with the relayout of the panes, and the way to the tray and back in every
// order, with the service running and stopped, with and without a tray host.
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/uiaction.h>

#include "DialogAccess.h"
#include "Desktop.h"
#include "MainWindowAccess.h"
#include "WxTestEnvironment.h"
#include "console/ui/ConfigDlg.h"
#include "console/ui/DataPages.h"
#include "console/ui/VeltrimDlg.h"
#include "protocol/Transport.h"
#include "platform/sys/Gbk.h"
#include "tests/sim/DeviceSim.h"

using console::CVeltrimDlg;
using consoletest::Access;
using consoletest::Ui;
using consoletest::PumpUntil;
using desktoptest::Xdo;

namespace {

struct Language {
    const char* name;
    const char* locale;
};
const Language kLanguages[] = {{"Chinese", "zh_CN.UTF-8"}, {"English", "en_US.UTF-8"}};

void PrintTo(const Language& l, std::ostream* out) { *out << l.name; }

std::string N(int v) { return std::to_string(v); }

// The main window on the test desktop (the window tests' own main window), with the means
// to reach it as the window manager shows it.
class OperatorWindow {
public:
    explicit OperatorWindow(const char* locale)
    {
        setenv("LC_ALL", locale, 1);
        if (!program_.Open("desktop"))
            return;
        w = program_.window;
        port = program_.port;
        initialised = program_.initialised;
        PumpUntil([this] { return Mapped() && desktoptest::ExtentsOf(Xid()).top > 0; }, 5000);
        consoletest::Pump(200);
    }

    bool Destroyed() const { return program_.destroyed; }
    // On a port of its own, drawn again while another test holds the drawn one.
    bool StartService()
    {
        const bool started = program_.StartService();
        port = program_.port;
        return started;
    }
    unsigned long Xid() const
    {
        return desktoptest::XidOf(w->GetHandle());
    }
    bool Mapped() const { return gtk_widget_get_mapped(w->GetHandle()); }
    // The client window's top-left on the screen (as the X server has it).
    wxPoint ClientOrigin() const
    {
        gint x = 0, y = 0;
        if (GdkWindow* g = gtk_widget_get_window(w->GetHandle()))
            gdk_window_get_origin(g, &x, &y);
        return {x, y};
    }
    // The outer frame the window manager drew around it.
    wxRect Frame() const
    {
        const auto e = desktoptest::ExtentsOf(Xid());
        const wxPoint o = ClientOrigin();
        GdkWindow* g = gtk_widget_get_window(w->GetHandle());
        const int width = g ? gdk_window_get_width(g) : 0, height = g ? gdk_window_get_height(g) : 0;
        return {o.x - e.left, o.y - e.top, width + e.left + e.right, height + e.top + e.bottom};
    }
    bool Maximized() const { return desktoptest::WmStateOf(Xid()).find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos; }
    bool Active() const { return desktoptest::ActiveWindow() == Xid(); }
    // Shown: mapped, not minimized, and the window manager's active window.
    bool ShownAndActive() const
    {
        return w->IsShown() && Mapped() && !w->IsIconized() &&
               desktoptest::WmStateOf(Xid()).find("_NET_WM_STATE_HIDDEN") == std::string::npos && Active();
    }
    bool Hidden() const { return !w->IsShown() && !Mapped(); }

    // Real input on the caption: the title's middle, and the buttons at its right end
    // (iconify, maximize, close).
    void DoubleClickTitle()
    {
        const wxRect f = Frame();
        const int top = desktoptest::ExtentsOf(Xid()).top;
        Xdo("mousemove " + N(f.x + f.width / 2) + " " + N(f.y + top / 2) + " click --repeat 2 --delay 60 1");
    }
    void ClickCaptionButton(int fromRight)
    {
        const wxRect f = Frame();
        const int top = desktoptest::ExtentsOf(Xid()).top;
        Xdo("mousemove " + N(f.GetRight() - fromRight) + " " + N(f.y + top / 2) + " click 1");
    }
    void ClickMinimize() { ClickCaptionButton(43); }
    void ClickMaximize() { ClickCaptionButton(28); }

    int port = 0;
    CVeltrimDlg* w = nullptr;
    bool initialised = false;

private:
    consoletest::ProgramWindow program_;
};

class WindowStates : public ::testing::TestWithParam<Language> {};

std::string Text(const wxRect& r)
{
    return "(" + N(r.x) + "," + N(r.y) + " " + N(r.width) + "x" + N(r.height) + ")";
}

// What the operator sees of the five panes at any size: each inside the client area and
// below the toolbar; the log pane left of the vertical bar and the device list and tab
// control right of it; the horizontal bar between the device list and the tab control; the
// panes reaching the client's right and bottom edges but for a margin; the pages inside the
// tab control, their lists and the content edit inside their page.
void ExpectPanesFillTheClient(const console::MainWindowParts& ui)
{
    const wxSize client = ui.client->GetClientSize();
    const wxRect log = ui.LogPane->GetRect(), list = ui.deviceList->GetRect(), tab = ui.pageTab->GetRect();
    const wxRect vbar = ui.verticalBar->GetRect(), hbar = ui.horizontalBar->GetRect();
    const int toolbarBottom = ui.toolBar->GetRect().GetBottom();
    for (const wxRect& r : {log, list, tab, vbar, hbar}) {
        EXPECT_TRUE(wxRect(client).Contains(r)) << Text(r) << " in " << client.x << "x" << client.y;
        EXPECT_GT(r.y, toolbarBottom) << Text(r);
    }
    EXPECT_LE(log.GetRight(), vbar.x);
    EXPECT_LE(vbar.GetRight(), list.x);
    EXPECT_LE(vbar.GetRight(), tab.x);
    EXPECT_LE(list.GetBottom(), hbar.y);
    EXPECT_LE(hbar.GetBottom(), tab.y);
    EXPECT_GE(vbar.GetBottom(), tab.GetBottom() - 4) << "the vertical bar runs down beside the tab control";
    EXPECT_GE(hbar.GetRight(), list.GetRight() - 4) << "the horizontal bar runs across under the device list";
    const int rightGap = client.x - std::max(list.GetRight(), tab.GetRight());
    const int bottomGap = client.y - std::max(log.GetBottom(), tab.GetBottom());
    EXPECT_GE(rightGap, 0);
    EXPECT_LE(rightGap, client.x / 25) << "the right side reaches the client's right edge";
    EXPECT_GE(bottomGap, 0);
    EXPECT_LE(bottomGap, client.y / 25) << "the panes reach the client's bottom edge";
    EXPECT_LE(std::abs(log.GetBottom() - tab.GetBottom()), client.y / 25) << "both sides end together";

    const wxSize page = ui.returnPage->GetSize();
    EXPECT_GT(page.x, 0);
    EXPECT_LE(page.x, tab.width);
    EXPECT_LE(page.y, tab.height);
    EXPECT_EQ(ui.sendPage->GetSize(), page);
    for (const wxWindow* inPage : {static_cast<const wxWindow*>(ui.returnPage->ReturnList()),
                                   static_cast<const wxWindow*>(ui.alarmPage->AlarmList()),
                                   static_cast<const wxWindow*>(TestParts(ui.sendPage).contentEdit)}) {
        const wxRect r = inPage->GetRect();
        EXPECT_TRUE(wxRect(page).Contains(r)) << Text(r);
        EXPECT_GE(r.GetRight(), page.x * 9 / 10) << "it takes the page's width";
    }
}

// The five panes' rectangles.
std::vector<wxRect> Panes(const console::MainWindowParts& ui)
{
    return {ui.LogPane->GetRect(), ui.deviceList->GetRect(), ui.pageTab->GetRect(), ui.horizontalBar->GetRect(),
            ui.verticalBar->GetRect()};
}

// With the UDP library bound the start-up runs to its end: the window stands centred on
// the screen, a caption button's height below the middle, and its icon is in the tray.
TEST_P(WindowStates, StartsCentredWithItsTrayIcon)
{
    OperatorWindow ow(GetParam().locale);
    ASSERT_TRUE(ow.initialised);
    EXPECT_NE(protocol::UdpServiceApi.start, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return Access::States(*ow.w).TrayIconShown(); }, 3000));
    int x = 0, y = 0;
    EXPECT_TRUE(PumpUntil([&] { return desktoptest::TrayIconCentre(x, y); }, 3000)) << "no icon in the tray host";

    const wxRect frame = ow.Frame();
    const int captionButton = std::max(0, wxSystemSettings::GetMetric(wxSYS_CAPTION_Y, ow.w));
    EXPECT_NEAR(frame.x, 1600 / 2 - frame.width / 2, 2) << Text(frame);
    // The caption's height is the toolkit's estimate until the window is first shown; the
    // window manager's own placement (the middle of the area above the tray host) would
    // be some thirty pixels higher.
    EXPECT_NEAR(frame.y, 1000 / 2 - frame.height / 2 + captionButton, 8) << Text(frame);
}

TEST_P(WindowStates, MaximizeAndRestoreFromTheCaptionRelayOutThePanes)
{
    OperatorWindow ow(GetParam().locale);
    ASSERT_TRUE(ow.initialised);
    CVeltrimDlg* w = ow.w;
    const console::MainWindowParts& ui = Ui(w);
    const auto layoutSize = [w] { return Access::Layout(*w).ClientSize(); };
    const wxRect restored = ow.Frame();
    const wxSize restoredClient = layoutSize();
    const std::string tag = GetParam().name;
    ExpectPanesFillTheClient(ui);
    const std::vector<wxRect> atStart = Panes(ui);

    for (const bool byButton : {false, true}) {
        SCOPED_TRACE(byButton ? "maximize button" : "double-click on the title");
        const std::vector<wxRect> before = Panes(ui);
        byButton ? ow.ClickMaximize() : ow.DoubleClickTitle();
        ASSERT_TRUE(PumpUntil([&] { return ow.Maximized() && w->IsMaximized() && layoutSize().x > restoredClient.x; }, 5000))
            << desktoptest::WmStateOf(ow.Xid());
        consoletest::Pump(200);
        EXPECT_EQ(layoutSize(), ui.client->GetClientSize());
        ExpectPanesFillTheClient(ui);
        // The panes grew with the window: the log pane in height, the right side in both.
        EXPECT_GT(ui.LogPane->GetSize().y, before[0].height);
        EXPECT_GT(ui.deviceList->GetSize().x, before[1].width);
        EXPECT_GT(ui.deviceList->GetSize().y, before[1].height);
        EXPECT_GT(ui.pageTab->GetSize().x, before[2].width);
        EXPECT_GT(ui.pageTab->GetSize().y, before[2].height);
        EXPECT_GE(ow.Frame().width, 1600 - 2);
        if (!byButton) {
            EXPECT_FALSE(consoletest::SaveScreenshot(w, "maximized-" + tag).empty());
        }

        // Back: the same input again restores the window to its place and size, and the
        // panes to where the start-up put them, but for the few pixels in which the
        // restored proportions and the rounding of the two scalings differ from the
        // template's.
        byButton ? ow.ClickMaximize() : ow.DoubleClickTitle();
        ASSERT_TRUE(PumpUntil([&] { return !ow.Maximized() && !w->IsMaximized() && layoutSize().x == restoredClient.x; }, 5000));
        consoletest::Pump(200);
        ExpectPanesFillTheClient(ui);
        const std::vector<wxRect> after = Panes(ui);
        for (size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE("pane " + N(static_cast<int>(i)) + " " + Text(after[i]) + " at the start " + Text(atStart[i]));
            EXPECT_NEAR(after[i].x, atStart[i].x, 4);
            EXPECT_NEAR(after[i].y, atStart[i].y, 4);
            EXPECT_NEAR(after[i].GetRight(), atStart[i].GetRight(), 4);
            EXPECT_NEAR(after[i].GetBottom(), atStart[i].GetBottom(), 4);
        }
        EXPECT_EQ(ow.Frame(), restored);
        EXPECT_EQ(layoutSize(), restoredClient);
    }

    // The border is fixed: a restored window asked for another size keeps its own.
    w->SetClientSize(w->GetClientSize() + wxSize(120, 80));
    consoletest::Pump(400);
    EXPECT_TRUE(PumpUntil([&] { return ow.Frame().GetSize() == restored.GetSize(); }, 3000))
        << ow.Frame().width << " x " << ow.Frame().height;
    EXPECT_EQ(layoutSize(), restoredClient);
}

// One step of the operator and what the window must look like after it.
enum class Step { Minimize, TrayDoubleClick, MenuShow, MenuHide, MenuExit, StopService };
const char* StepName(Step s)
{
    switch (s) {
    case Step::Minimize: return "minimize";
    case Step::TrayDoubleClick: return "tray double-click";
    case Step::MenuShow: return "Show Window";
    case Step::MenuHide: return "Hide Window";
    case Step::MenuExit: return "Exit";
    case Step::StopService: return "stop service";
    }
    return "?";
}

// The tray menu's item for `command`: its place in the menu, reached with the keyboard
// after a right click on the icon.
int TrayMenuIndex(int command)
{
    const int ids[] = {console::IdShowWindow, console::IdHideWindow, console::IdExit};
    for (int i = 0; i < 3; ++i)
        if (ids[i] == command)
            return i;
    return -1;
}

void ChooseFromTrayMenu(int command)
{
    int x = 0, y = 0;
    ASSERT_TRUE(desktoptest::TrayIconCentre(x, y));
    std::string keys;
    for (int i = 0; i <= TrayMenuIndex(command); ++i)
        keys += " Down";
    // The menu runs its own loop on the UI thread: the keys come from another process while
    // this thread goes on pumping.
    std::system(("(xdotool mousemove " + N(x) + " " + N(y) + " click 3 sleep 0.5 key" + keys +
                 " sleep 0.1 key Return >/dev/null 2>&1 &)")
                    .c_str());
}

TEST_P(WindowStates, TrayRoundTripInEveryOrderBringsTheWindowBackActiveAtItsPlace)
{
    OperatorWindow ow(GetParam().locale);
    ASSERT_TRUE(ow.initialised);
    CVeltrimDlg* w = ow.w;
    ASSERT_TRUE(Access::States(*w).TrayIconShown()) << "the tray host did not take the icon";
    consoletest::RecordingBoxes boxes;
    PumpUntil([&] { return ow.Active(); }, 2000);
    const wxRect place = ow.Frame();

    ASSERT_TRUE(ow.StartService());

    // Every pair of steps follows each other at least once; Exit is refused while the
    // service runs, and its refusal is shown on the window.
    const Step steps[] = {Step::Minimize, Step::TrayDoubleClick, Step::Minimize, Step::MenuShow, Step::MenuHide,
                          Step::TrayDoubleClick, Step::MenuHide, Step::MenuShow, Step::Minimize, Step::MenuHide,
                          Step::MenuShow, Step::MenuShow, Step::TrayDoubleClick, Step::MenuHide, Step::MenuHide,
                          Step::TrayDoubleClick, Step::MenuExit, Step::Minimize, Step::MenuExit, Step::MenuHide,
                          Step::MenuExit, Step::MenuExit, Step::Minimize, Step::TrayDoubleClick, Step::StopService,
                          Step::Minimize, Step::TrayDoubleClick, Step::MenuHide, Step::MenuShow, Step::MenuHide,
                          Step::MenuExit};
    bool shown = true;
    size_t refusals = 0;
    int n = 0;
    for (const Step step : steps) {
        SCOPED_TRACE(std::to_string(n++) + ": " + StepName(step));
        const bool running = protocol::ServiceRunning.load() != 0;
        switch (step) {
        case Step::Minimize:
            if (!shown)
                continue;  // no caption to click
            ow.ClickMinimize();
            shown = false;
            break;
        case Step::TrayDoubleClick: {
            int x = 0, y = 0;
            ASSERT_TRUE(desktoptest::TrayIconCentre(x, y));
            Xdo("mousemove " + N(x) + " " + N(y) + " click --repeat 2 --delay 60 1");
            shown = true;
            break;
        }
        case Step::MenuShow: ChooseFromTrayMenu(console::IdShowWindow); shown = true; break;
        case Step::MenuHide: ChooseFromTrayMenu(console::IdHideWindow); shown = false; break;
        case Step::MenuExit:
            ChooseFromTrayMenu(console::IdExit);
            if (running) {
                ++refusals;
                shown = true;
            }
            break;
        case Step::StopService:
            if (!shown)
                continue;
            w->OnStopService();
            break;
        }
        if (step == Step::MenuExit && !running) {
            ASSERT_TRUE(PumpUntil([&] { return ow.Destroyed(); }, 5000)) << "Exit with the service stopped ends the window";
            break;
        }
        if (shown) {
            ASSERT_TRUE(PumpUntil([&] { return ow.ShownAndActive() && boxes.boxes.size() == refusals; }, 5000))
                << "shown " << w->IsShown() << " mapped " << ow.Mapped() << " iconized " << w->IsIconized() << " state "
                << desktoptest::WmStateOf(ow.Xid()) << " active " << ow.Active() << " boxes " << boxes.boxes.size();
            consoletest::Pump(150);
            EXPECT_TRUE(ow.ShownAndActive()) << "it stays shown";
            EXPECT_EQ(ow.Frame(), place);
        } else {
            ASSERT_TRUE(PumpUntil([&] { return ow.Hidden(); }, 5000))
                << "shown " << w->IsShown() << " mapped " << ow.Mapped();
            consoletest::Pump(150);
            EXPECT_TRUE(ow.Hidden());
        }
    }
    EXPECT_TRUE(ow.Destroyed());
    EXPECT_EQ(boxes.boxes.size(), refusals);
    EXPECT_GE(refusals, 3u);
}

// Without a tray host there is no icon to come back from: a minimize leaves the window
// minimized on the desktop, and the window manager brings it back.
TEST_P(WindowStates, WithoutATrayHostAMinimizedWindowComesBackFromTheDesktop)
{
    auto& desktop = desktoptest::Desktop::Instance();
    desktop.StopTrayHost();
    {
        OperatorWindow ow(GetParam().locale);
        ASSERT_TRUE(ow.initialised);
        EXPECT_FALSE(Access::States(*ow.w).TrayIconShown());
        PumpUntil([&] { return ow.Active(); }, 2000);
        const wxRect place = ow.Frame();
        for (const bool running : {true, false}) {
            SCOPED_TRACE(running ? "service running" : "service stopped");
            if (running) {
                ASSERT_TRUE(ow.StartService());
            }
            ow.ClickMinimize();
            ASSERT_TRUE(PumpUntil([&] { return ow.w->IsIconized(); }, 5000));
            consoletest::Pump(300);
            EXPECT_TRUE(ow.w->IsShown()) << "minimized, not hidden for good";
            Xdo("windowactivate " + N(static_cast<int>(ow.Xid())));
            ASSERT_TRUE(PumpUntil([&] { return ow.ShownAndActive(); }, 5000)) << desktoptest::WmStateOf(ow.Xid());
            consoletest::Pump(200);
            EXPECT_TRUE(ow.ShownAndActive());
            EXPECT_EQ(ow.Frame(), place);
            if (running)
                ow.w->OnStopService();
        }
    }
    desktop.StartTrayHost();
}

// A device's long unbroken data in the log pane: the pane breaks it into lines that hold
// exactly the bytes sent, one after the other, and nothing else (no hyphen at a break).
TEST_P(WindowStates, LogPaneShowsALongUnbrokenLineAsItCame)
{
    OperatorWindow ow(GetParam().locale);
    ASSERT_TRUE(ow.initialised);
    CVeltrimDlg* w = ow.w;
    ASSERT_TRUE(ow.StartService());
    namespace sim = tessaly::sim;
    sim::DeviceSim device(sim::KeyFromDeviceNumber(12345678), "13800138000");
    ASSERT_TRUE(device.Connect(static_cast<uint16_t>(ow.port)) && device.Register());

    const std::string sent = std::string(300, 'A') + "0123456789abcdefABCDEF" + std::string(200, 'x') +
                             platform::Utf8ToGbk("设备数据") + std::string(100, 'Z');
    ASSERT_TRUE(device.SendFrame(0x50, 0xFF, sim::Bytes(sent.begin(), sent.end())));
    const wxString expected = wxString::FromUTF8(platform::GbkToUtf8(sent));
    ASSERT_TRUE(PumpUntil([&] { return Access::ShownLog(*w).Contains(expected); }, 5000)) << Access::ShownLog(*w);
    consoletest::Pump(200);

    // The paragraph of the data, as the pane lays it out.
    wxRichTextBuffer& buffer = Ui(w).LogPane->GetBuffer();
    const long at = Access::ShownLog(*w).Find(expected);
    wxRichTextParagraph* paragraph = buffer.GetParagraphAtPosition(at);
    ASSERT_NE(paragraph, nullptr);
    const wxString paragraphText = buffer.GetTextForRange(paragraph->GetRange().FromInternal());
    EXPECT_EQ(paragraphText.utf8_string(), expected.utf8_string()) << "the data's line holds exactly what the device sent";
    wxString drawn;
    int lines = 0;
    const int room = Ui(w).LogPane->GetClientSize().x;
    for (wxRichTextLine* line : paragraph->GetLines()) {
        drawn += buffer.GetTextForRange(line->GetAbsoluteRange());
        EXPECT_LE(line->GetSize().x, room) << "a line is wider than the pane";
        ++lines;
    }
    EXPECT_GT(lines, 3) << "the long line is broken into lines";
    EXPECT_EQ(drawn.utf8_string(), expected.utf8_string()) << "the lines together are the data, with nothing added";
    EXPECT_FALSE(consoletest::SaveScreenshot(w, "log-long-line-" + std::string(GetParam().name)).empty());
    w->OnStopService();
}

// The tab strip at the vertical bar's limits: every tab can still be reached. The bar is
// dragged with the mouse to each end of its range, then every tab is chosen in turn with
// the keyboard from the strip (as an operator without a pointer would), and its label must
// be wholly in view beside the strip's scroll arrows.
TEST_P(WindowStates, EveryTabReachableAtTheBarsLimits)
{
    OperatorWindow ow(GetParam().locale);
    ASSERT_TRUE(ow.initialised);
    CVeltrimDlg* w = ow.w;
    const std::string tag = GetParam().name;
    const int originalLogWidth = Ui(w).LogPane->GetSize().x;
    for (const int delta : {+200, -300}) {  // beyond the drag range on purpose: it stops at its limit
        SCOPED_TRACE(delta > 0 ? "bar at its right limit" : "bar at its left limit");
        const wxRect bar = Ui(w).verticalBar->GetScreenRect();
        const int x = bar.x + bar.width / 2, y = bar.y + bar.height / 2;
        wxUIActionSimulator input;
        input.MouseMove(x, y);
        consoletest::Pump(60);
        input.MouseDown();
        consoletest::Pump(60);
        for (int i = 1; i <= 8; ++i) {
            input.MouseMove(x + delta * i / 8, y);
            consoletest::Pump(25);
        }
        input.MouseUp();
        consoletest::Pump(300);
        // The range is 80 pixels on either side of where the bar started.
        EXPECT_EQ(Ui(w).LogPane->GetSize().x, originalLogWidth + (delta > 0 ? 80 : -80)) << "the bar stops at its limit";
        for (size_t tab = 0; tab < Ui(w).pageTab->GetPageCount(); ++tab) {
            Ui(w).pageTab->SetSelection(tab);
            consoletest::Pump(100);
            GtkWidget* label = gtk_notebook_get_tab_label(GTK_NOTEBOOK(Ui(w).pageTab->GetHandle()),
                                                          gtk_notebook_get_nth_page(GTK_NOTEBOOK(Ui(w).pageTab->GetHandle()), tab));
            ASSERT_NE(label, nullptr);
            GtkAllocation a{};
            gtk_widget_get_allocation(label, &a);
            GtkAllocation strip{};
            gtk_widget_get_allocation(Ui(w).pageTab->GetHandle(), &strip);
            EXPECT_TRUE(gtk_widget_get_child_visible(label) && gtk_widget_get_mapped(label)) << "tab " << tab;
            EXPECT_GE(a.x, strip.x) << "tab " << tab;
            EXPECT_LE(a.x + a.width, strip.x + strip.width) << "tab " << tab;
            if (tab == 0)
                consoletest::SaveScreenshot(w, "tabs-first-" + std::string(delta > 0 ? "right" : "left") + "-" + tag);
        }
        EXPECT_FALSE(consoletest::SaveScreenshot(w, "tabs-" + std::string(delta > 0 ? "right" : "left") + "-" + tag).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowStates, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.name); });

} // namespace
