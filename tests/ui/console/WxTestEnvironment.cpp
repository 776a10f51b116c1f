/*
 * Lets googletest cases drive the real main window on a real display while no main loop runs. A
 * global environment starts wxWidgets before the tests and makes an event loop active without
 * running it, so queued events wait until a test pumps them. The input and picture helpers
 * therefore pump after acting, and code that calls window methods directly has to do so itself.
 * ProgramWindow gives each window a temporary folder with its own settings, and shares
 * protocol::ListenPort and protocol::ServiceRunning with the service.
 */
#include "WxTestEnvironment.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/uiaction.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

#include "console/ui/VeltrimDlg.h"
#include "platform/ui/UiThread.h"
#include "protocol/Transport.h"
#include "tests/fixtures/LoopbackPort.h"

namespace consoletest {
namespace {

class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Static because wxWidgets may refer to the arguments after SetUp has returned.
        static int argc = 1;
        static char name[] = "ConsoleWindowTest";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp());
        ASSERT_TRUE(wxEntryStart(argc, argv)) << "no display";
        wxTheApp->CallOnInit();
        // Messages of the toolkit go to stderr: a log window would wait for a click.
        delete wxLog::SetActiveTarget(new wxLogStderr());
        // Never run, only made active: PumpUntil yields on whatever loop GetActive returns.
        loop_ = new wxGUIEventLoop();
        wxEventLoopBase::SetActive(loop_);
        platform::ui::InitUiThread();
        platform::ui::InstallMessageBoxHook();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse. The loop is deactivated before its deletion, so GetActive
        // cannot return a dangling pointer.
        platform::ui::RemoveMessageBoxHook();
        platform::ui::ShutdownUiThread();
        wxEventLoopBase::SetActive(nullptr);
        delete loop_;
        wxEntryCleanup();
    }

private:
    wxGUIEventLoop* loop_ = nullptr;
};

// Registered during static initialisation, before the tests run; googletest owns and deletes the
// object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

} // namespace

void Pump(int ms)
{
    PumpUntil([] { return false; }, ms);
}

// The condition is tested after a full round of events, so even a timeout of 0 handles one round.
// The timeout is checked between rounds, so a slow handler can overrun it. With the 5 ms sleep,
// 100 ms allows about 20 rounds at most.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (auto* loop = wxEventLoopBase::GetActive())
            loop->YieldFor(wxEVT_CATEGORY_ALL);
        wxTheApp->ProcessPendingEvents();
        platform::ui::DrainUiCalls();
        wxTheApp->ProcessIdle();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Returns the picture's path, or an empty string on failure. A window of 800x600 at (10, 20) gives
// the crop "800x600+10+20".
std::string SaveScreenshot(wxWindow* window, const std::string& name)
{
    window->Raise();
    window->Refresh();
    window->Update();
    Pump(300);
    const wxRect r = window->GetScreenRect();
    if (r.width <= 0 || r.height <= 0)
        return {};
    std::filesystem::create_directories(TESSALY_ARTIFACTS_DIR);
    const std::string path = std::string(TESSALY_ARTIFACTS_DIR) + "/" + name + ".png";
    // The X server's own picture of the window's area (what a user would see).
    const std::string command = "import -silent -window root -crop " + std::to_string(r.width) + "x" +
                                std::to_string(r.height) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y) +
                                " +repage '" + path + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(path))
        return {};
    return path;
}

std::string ScreenColourAt(wxWindow* window, wxPoint point)
{
    window->Refresh();
    window->Update();
    Pump(100);
    const wxPoint at = window->ClientToScreen(point);
    wxBitmap shot(1, 1, 24);
    {
        // The inner scope releases the bitmap from the memory DC before ConvertToImage reads it.
        wxScreenDC screen;
        wxMemoryDC copy(shot);
        copy.Blit(0, 0, 1, 1, &screen, at.x, at.y);
    }
    const wxImage pixel = shot.ConvertToImage();
    return wxColour(pixel.GetRed(0, 0), pixel.GetGreen(0, 0), pixel.GetBlue(0, 0))
        .GetAsString(wxC2S_CSS_SYNTAX)
        .utf8_string();
}

// Aims at the centre: a control at x 100, 80 wide, is hit at 140.
void MoveTo(wxWindow* control)
{
    if (wxWindow* top = wxGetTopLevelParent(control))
        top->Raise();
    Pump(30);
    const wxRect r = control->GetScreenRect();
    wxUIActionSimulator input;
    input.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
    Pump(40);
}

void ClickOn(wxWindow* control)
{
    if (!control)
        return;
    MoveTo(control);
    wxUIActionSimulator input;
    input.MouseClick();
    Pump(100);
}

void TypeInto(wxWindow* control, const char* text)
{
    ClickOn(control);
    wxUIActionSimulator input;
    input.Text(text);
    Pump(100);
}

RecordingBoxes::RecordingBoxes()
{
    platform::ui::SetMessageBoxPresenter(this);
}

// Resets to no presenter, not to an earlier one, so these objects must not overlap.
RecordingBoxes::~RecordingBoxes()
{
    platform::ui::SetMessageBoxPresenter(nullptr);
}

// Returns the preset answer at once, so no modal box waits for a click.
int RecordingBoxes::Show(wxWindow*, const wxString& text, const wxString& caption, unsigned flags)
{
    boxes.push_back({text, caption, flags});
    return answer;
}

bool ProgramWindow::Open(const std::string& tag, tessaly::fixtures::ServiceSettings settings)
{
    std::string pattern = "/tmp/tessaly-" + tag + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return false;
    dir = pattern;
    // Port 0 asks for a free one.
    if (settings.port == 0)
        settings.port = tessaly::fixtures::FreeLoopbackPort(SOCK_STREAM);
    port = settings.port;
    // On failure dir stays set, so Close still removes the folder.
    if (port == 0 || !tessaly::fixtures::WriteSettingsFile(dir, settings))
        return false;
    destroyed = false;
    window = new console::CVeltrimDlg(dir);
    // Destroy events of child windows also propagate here, hence the comparison. The handler
    // captures this, so the object must outlive its window.
    window->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == window)
            destroyed = true;
        e.Skip();
    });
    initialised = window->OnInitDialog();
    window->Show(true);
    Pump(200);
    return true;
}

bool ProgramWindow::StartService()
{
    const auto start = [this] {
        wxCommandEvent e(wxEVT_MENU, console::CommandWxId(console::IdStartService));
        e.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(e);
    };
    start();
    // Another process can take a port between the probe and the listen, so a failed start is
    // repeated with a fresh port, up to 20 times. The new port goes straight into ListenPort; the
    // settings file keeps the first.
    for (int attempt = 0; attempt < 20 && protocol::ServiceRunning.load() == 0; ++attempt) {
        port = tessaly::fixtures::FreeLoopbackPort(SOCK_STREAM);
        protocol::ListenPort = port;
        start();
    }
    return protocol::ServiceRunning.load() == 1;
}

void ProgramWindow::Close()
{
    if (window && !destroyed) {
        if (protocol::ServiceRunning.load())
            window->OnStopService();
        window->Close(true);
        // wxWidgets defers deleting a top-level window to idle time, so events are pumped until
        // the handler from Open reports it.
        PumpUntil([this] { return destroyed; }, 3000);
    }
    window = nullptr;
    if (!dir.empty())
        std::filesystem::remove_all(dir);
    dir.clear();
}

} // namespace consoletest
