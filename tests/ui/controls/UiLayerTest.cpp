// The window layer: calls to the UI thread, message boxes, timers, templates and resources.
#include "WxTest.h"

#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Timers.h"
#include "platform/ui/TrayIcon.h"
#include "platform/ui/UiThread.h"

#include <atomic>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/stattext.h>

using namespace platform::ui;

// The posted lambdas and the test body both run on the UI thread, so seen needs no lock. The wait
// must come before the join: the worker blocks in Invoke until this thread runs the event loop,
// and joining first would leave both waiting.
TEST(UiThread, PostKeepsOrderAndInvokeReturnsFromTheUiThread)
{
    std::vector<int> seen;
    std::thread::id ranOn;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            Post([&seen, i] { seen.push_back(i); });
        // By now the 100 posts have run, so the answer is 100 and the last post adds 1000 + 100 =
        // 1100 as element 101.
        const int answer = Invoke([&] {
            ranOn = std::this_thread::get_id();
            return static_cast<int>(seen.size());
        });
        Post([&seen, answer] { seen.push_back(1000 + answer); });
    });
    ASSERT_TRUE(wxtest::WaitFor([&] { return seen.size() == 101; }));
    worker.join();
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[static_cast<size_t>(i)], i);
    EXPECT_EQ(seen[100], 1100);   // the invoke ran after every earlier post
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // If it were queued, this call would wait for the very thread it blocks.
    EXPECT_EQ(Invoke([] { return 7; }), 7);   // inline on the UI thread
}

// A plain named function, because the death test looks for its name, this file and a line number
// in the abort message.
void ChangeAControl()
{
    AssertUiThread();
}

TEST(UiThread, AUiThreadFunctionCalledOnAnotherThreadAbortsWithItsName)
{
    ChangeAControl();   // on the UI thread: nothing
    EXPECT_TRUE(IsUiThread());
    bool onWorker = true;
    std::thread([&] { onWorker = IsUiThread(); }).join();
    EXPECT_FALSE(onWorker);
    // The threadsafe style starts the test program anew for the dying part instead of only
    // forking, which matters in a process that may already have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread(ChangeAControl).join(), "ChangeAControl.*UiLayerTest.cpp:[0-9]+.* UI thread only");
}

// A Guard can outlive its Lifetime. Once the Lifetime is gone, a Post through the guard is dropped
// and an Invoke returns an empty optional; while it lives, the optional holds the result.
TEST(UiThread, GuardedCallsNeverReachAClosedWindow)
{
    auto life = std::make_unique<Lifetime>();
    const Guard guard = life->GetGuard();
    int ran = 0;
    std::optional<int> invoked;
    std::thread worker([&] { Post(guard, [&] { ++ran; }); });
    // Post does not wait for the call, so this join needs no pumping. It makes certain that the
    // call is queued, but not yet run, when the lifetime ends.
    worker.join();
    life.reset();   // the window closes before its queued call runs
    wxtest::Pump(100);
    EXPECT_EQ(ran, 0);
    std::atomic<bool> asked{false};
    std::thread asker([&] {
        invoked = Invoke(guard, [] { return 5; });
        asked = true;
    });
    // The flag is atomic since the asker sets it while this thread polls it; the optional itself
    // is read after the join.
    ASSERT_TRUE(wxtest::WaitFor([&] { return asked.load(); }));
    asker.join();
    EXPECT_FALSE(invoked.has_value());

    Lifetime open;
    std::optional<int> answer;
    std::atomic<bool> answered{false};
    std::thread second([&] {
        answer = Invoke(open.GetGuard(), [] { return 5; });
        answered = true;
    });
    ASSERT_TRUE(wxtest::WaitFor([&] { return answered.load(); }));
    second.join();
    EXPECT_EQ(*answer, 5);
}

namespace {

// Returns the preset answer at once instead of blocking for a click, and notes the arguments and
// the thread. The test polls shown from the UI thread, where Show is expected to run, so a plain
// vector will do.
struct RecordingBoxes : IMessageBoxPresenter {
    struct Shown {
        wxWindow* owner;
        wxString text, caption;
        unsigned flags;
        bool onUiThread;
    };
    std::vector<Shown> shown;
    int answer = platform::IdYes;
    int Show(wxWindow* owner, const wxString& text, const wxString& caption, unsigned flags) override
    {
        shown.push_back({owner, text, caption, flags, IsUiThread()});
        return answer;
    }
};

} // namespace

TEST(MessageBoxes, BoxesFromBelowTheWindowsShowOnTheUiThread)
{
    RecordingBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    InstallMessageBoxHook();
    int result = 0;
    std::thread worker([&] {
        result = platform::ShowMessageBox("Ondrova.dll  Lost!", "Error", platform::MbOk | platform::MbIconError);
    });
    ASSERT_TRUE(wxtest::WaitFor([&] { return !boxes.shown.empty(); }));
    worker.join();
    // A box with just an OK button would not give IdYes by itself; getting it back shows that the
    // presenter's result reaches the worker unchanged.
    EXPECT_EQ(result, platform::IdYes);
    EXPECT_EQ(boxes.shown[0].text, "Ondrova.dll  Lost!");
    EXPECT_EQ(boxes.shown[0].caption, "Error");
    EXPECT_EQ(boxes.shown[0].flags, platform::MbOk | platform::MbIconError);
    EXPECT_TRUE(boxes.shown[0].onUiThread);

    wxFrame* frame = wxtest::NewFrame("boxes");
    EXPECT_EQ(MessageBox(frame, wxString::FromUTF8("确定删除?"), "Tessaly", platform::MbYesNo), platform::IdYes);
    EXPECT_EQ(boxes.shown[1].owner, frame);
    EXPECT_EQ(boxes.shown[1].text, wxString::FromUTF8("确定删除?"));
    // The presenter is a local of this test, so its pointer must be taken out before the test
    // ends.
    RemoveMessageBoxHook();
    SetMessageBoxPresenter(nullptr);
    wxtest::CloseFrame(frame);
}

TEST(Timers, RunByIdUntilKilled)
{
    std::vector<int> ticks;
    // Declared after ticks and so destroyed before it, since the callback writes to that vector.
    TimerSet timers([&](int id) { ticks.push_back(id); });
    EXPECT_FALSE(timers.Set(5, 0));
    ASSERT_TRUE(timers.Set(1, 20));
    ASSERT_TRUE(timers.Set(100, 30));
    ASSERT_TRUE(wxtest::WaitFor([&] {
        return std::count(ticks.begin(), ticks.end(), 1) >= 2 && std::count(ticks.begin(), ticks.end(), 100) >= 2;
    }));
    EXPECT_TRUE(timers.Kill(1));
    EXPECT_FALSE(timers.Kill(1));
    EXPECT_FALSE(timers.IsRunning(1));
    EXPECT_TRUE(timers.IsRunning(100));
    const auto ones = std::count(ticks.begin(), ticks.end(), 1);
    // 80 ms spans four periods of the killed 20 ms timer, time enough for a surviving one to tick.
    wxtest::Pump(80);
    EXPECT_EQ(std::count(ticks.begin(), ticks.end(), 1), ones);
}

TEST(Resources, TemplatesLoadInDialogUnitsWithAChineseFont)
{
    const std::string dir = wxtest::ArtifactsDir() + "/test-resources";
    ::mkdir(dir.c_str(), 0755);
    ::mkdir((dir + "/dialogs").c_str(), 0755);
    // The temporary stream closes at the end of the statement, so the whole file is written before
    // the template is loaded. Its name is the number given to LoadPanelTemplate.
    std::ofstream(dir + "/dialogs/9001.xrc") << R"(<?xml version="1.0" encoding="UTF-8"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="IDD_TEST">
    <size>200,100d</size>
    <font><size>10</size><face>宋体</face></font>
    <object class="wxStaticText" name="1003"><label>设备ID号 Device ID</label><pos>10,10d</pos><size>120,10d</size></object>
    <object class="wxButton" name="1">  <label>确定</label><pos>10,30d</pos><size>50,14d</size></object>
  </object>
</resource>
)";
    SetResourceDirectory(dir);
    wxFrame* frame = wxtest::NewFrame("templates", wxSize(600, 400));
    auto* panel = new wxPanel;
    ASSERT_TRUE(LoadPanelTemplate(*panel, frame, 9001));
    EXPECT_EQ(panel->GetFont().GetFaceName(), TemplateFaceName());
    EXPECT_EQ(panel->GetFont().GetPointSize(), 10);
    // Dialog units come from the template's own font, the same in every language.
    EXPECT_EQ(DialogBase(panel->GetFont()), DialogBase(TemplateFont(10)));
    EXPECT_EQ(panel->GetClientSize(), DialogUnits(panel, 200, 100));
    // Control names in the template are decimal numbers, which lets the lookup go by id; an
    // unknown id gives null.
    auto* text = Control<wxStaticText>(panel, 1003);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetLabel(), wxString::FromUTF8("设备ID号 Device ID"));
    EXPECT_EQ(text->GetPosition(), DialogRect(panel, 10, 10, 0, 0).GetPosition());
    EXPECT_NE(Control<wxButton>(panel, 1), nullptr);
    EXPECT_EQ(FindControl(panel, 4242), nullptr);
    auto* missing = new wxPanel;
    EXPECT_FALSE(LoadPanelTemplate(*missing, frame, 9999));
    // The loaded panel is a child of the frame and goes with it; this one was not loaded, so the
    // test deletes it.
    delete missing;
    panel->SetSize(panel->GetBestSize());
    wxtest::Screenshot(frame, "template-panel");
    SetResourceDirectory("");
    wxtest::CloseFrame(frame);
}

TEST(Resources, StringsImagesAndTray)
{
    EXPECT_EQ(LoadResString(101), "&About Veltrim...");
    EXPECT_TRUE(LoadResString(55555).empty());
    const wxImage normal = LoadResImage(132), disabled = LoadResImage(131);
    ASSERT_TRUE(normal.IsOk());
    // Ten images of 48 pixels. The disabled strip has to match in size so that both slice alike.
    EXPECT_EQ(normal.GetWidth(), 480);
    EXPECT_EQ(disabled.GetSize(), normal.GetSize());
    EXPECT_TRUE(LoadResIcon(128).IsOk());
    // Whether or not a tray host runs on this display, asking and adding must be safe.
    TrayIcon tray;
    const bool host = TrayIcon::HostAvailable();
    EXPECT_EQ(tray.Add(LoadResIcon(128), "Norvane Tessaly V1.3.0"), host && tray.IsShown());
    tray.Remove();
    EXPECT_FALSE(tray.IsShown());
}
