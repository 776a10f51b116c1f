// The splitter bar dragged with the real mouse, and the toolbar's true-colour images.
#include "WxTest.h"

#include "controls/SplitterControl.h"
#include "controls/TrueColorToolBar.h"
#include "platform/ui/Resources.h"

#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// The bar's own id, which its notifications carry.
constexpr int kBarId = 1004;

// A 103-pixel log pane, the bar and a device pane from x = 108 sit side by side in one panel, so a
// drag has a neighbour to resize on both sides. The handler bound in SetUp fills notes while the
// mouse helpers pump events.
class SplitterTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = wxtest::NewFrame("CSplitterControl", wxSize(700, 400));
        panel = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), frame->GetClientSize());
        left = new wxTextCtrl(panel, 1003, wxString::FromUTF8("日志 Log\n"), wxPoint(0, 0), wxSize(103, 300), wxTE_MULTILINE);
        right = new wxTextCtrl(panel, 1002, wxString::FromUTF8("设备列表 Device list"), wxPoint(108, 0), wxSize(300, 300),
                               wxTE_MULTILINE);
        bar = new CSplitterControl;
        // The rectangle is 1 pixel wide, yet the first test finds the bar 5 wide, filling the gap
        // from 103 to 108. A failed assertion here skips the test body, while TearDown still
        // closes the frame.
        ASSERT_TRUE(bar->CreateBar(0, wxRect(103, 0, 1, 300), panel, kBarId));
        panel->Bind(EVT_SPLITTER_NOTIFY, [this](SplitterNotifyEvent& e) {
            notes.push_back(e.notify);
            // The owner resizes the neighbours, as the main window does.
            CSplitterControl::ResizeWidth(left, e.notify.delta, 1);
            // The opposite sign keeps the panes' total width: a delta of 80 widens the left from
            // 103 to 183 and moves the right pane's left edge from 108 to 188.
            CSplitterControl::ResizeWidth(right, -e.notify.delta, 2);
        }, kBarId);
        wxtest::Pump(80);
    }
    void TearDown() override { wxtest::CloseFrame(frame); }
    // Reads the bar's present position, so a second drag starts where the first one left it.
    // Adding 2 gives the middle of a 5-pixel bar, 103 + 2 = 105, the point the limits refer to.
    wxPoint BarMiddle() const { return wxPoint(bar->GetRect().x + 2, 150); }

    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    wxTextCtrl* left = nullptr;
    wxTextCtrl* right = nullptr;
    CSplitterControl* bar = nullptr;
    std::vector<SplitterNotify> notes;
};

} // namespace

TEST_F(SplitterTest, BarWithoutRangeCannotMove)
{
    EXPECT_EQ(bar->GetBarType(), controls::SplitterVertical);
    EXPECT_EQ(bar->GetSize(), wxSize(5, 300));
    // Without a SetDragRange call both limits equal the bar's middle, so the drag to x = 30 is
    // held at 105. The release still sends one notification.
    EXPECT_EQ(bar->GetMinimum(), 105);
    EXPECT_EQ(bar->GetMaximum(), 105);
    wxtest::Drag(panel, BarMiddle(), wxPoint(30, 150));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].delta, 0);
    EXPECT_EQ(notes[0].code, SplitterMoved);
    EXPECT_EQ(notes[0].id, kBarId);
    EXPECT_EQ(bar->GetRect().x, 103);
}

TEST_F(SplitterTest, DragStopsAtTheLimitsAndTheOwnerResizesThePanes)
{
    // Both distances count from the bar's middle: 105 - 80 = 25 and 105 + 80 = 185.
    bar->SetDragRange(80, 80);
    EXPECT_EQ(bar->GetMinimum(), 25);
    EXPECT_EQ(bar->GetMaximum(), 185);
    wxtest::MoveMouse(panel, BarMiddle());
    wxtest::Drag(panel, BarMiddle(), wxPoint(600, 150));
    ASSERT_EQ(notes.size(), 1u);
    // The pointer travels 495 pixels to x = 600, but the delta reports the bar's own way, 185 -
    // 105 = 80.
    EXPECT_EQ(notes[0].delta, 80);
    EXPECT_EQ(bar->GetRect().x + bar->GetRect().width / 2, 185);
    EXPECT_EQ(left->GetSize().x, 183);
    EXPECT_EQ(right->GetRect().x, 188);
    wxtest::Screenshot(frame, "splitter-dragged");

    // Pressing and releasing without moving reports 0.
    wxtest::Drag(panel, BarMiddle(), BarMiddle());
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].delta, 0);

    // Dragging left stops at the original limit, 80 to the left of the start.
    wxtest::Drag(panel, BarMiddle(), wxPoint(2, 150));
    ASSERT_EQ(notes.size(), 3u);
    // The delta counts from where this drag began, 185, down to 25; the earlier drag did not move
    // the limits.
    EXPECT_EQ(notes[2].delta, -160);
    EXPECT_EQ(bar->GetRect().x + 2, 25);
}

TEST_F(SplitterTest, LimitsFollowTheBarWhenThePanesAreLaidOutAgain)
{
    bar->SetDragRange(80, 80);
    bar->SetSize(203, 0, 5, 380);   // the owner's relayout puts the bar 100 to the right
    // Both limits shift by as much as the bar did, 25 to 125 and 185 to 285. The middle is now
    // 205, so a drag to the right again ends after 80.
    EXPECT_EQ(bar->GetMinimum(), 125);
    EXPECT_EQ(bar->GetMaximum(), 285);
    wxtest::Drag(panel, BarMiddle(), wxPoint(690, 150));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].delta, 80);
}

TEST(TrueColorToolBar, TenImagesWithTheBottomLeftColourTransparent)
{
    // the plain slicing: 480 and 500 pixels both give ten images
    wxImage strip(500, 48);
    strip.SetRGB(wxRect(0, 0, 500, 48), 10, 20, 30);
    strip.SetRGB(0, 47, 255, 0, 255);
    wxColour key;
    auto images = controls::SliceColorStrip(strip, 48, &key);
    // 500 / 48 leaves 20 columns over, which make no eleventh image.
    EXPECT_EQ(images.size(), 10u);
    EXPECT_EQ(key, wxColour(255, 0, 255));
    // Slice 3 holds no pixel of the key colour but still gets a mask.
    EXPECT_TRUE(images[3].HasMask());
    EXPECT_TRUE(controls::SliceColorStrip(strip, 0).empty());
    EXPECT_TRUE(controls::SliceColorStrip(wxImage(), 48).empty());

    wxFrame* frame = wxtest::NewFrame("CTrueColorToolBar", wxSize(640, 160));
    auto* bar = new CTrueColorToolBar(frame, wxID_ANY, wxPoint(0, 0), wxSize(640, 60), wxTB_HORIZONTAL | wxTB_FLAT | wxTB_TEXT);
    const int ids[] = {32771, 32772, 32774, 32779, 32786, 32781, 32780, 32791, 32788, 32784};
    const char* labels[] = {"启动服务", "Stop", "中心设置", "远程配置", "Reset", "清空日志", "数据查询", "升级", "About", "退出"};
    wxBitmap blank(48, 47);
    for (int i = 0; i < 10; ++i)
        bar->AddTool(ids[i], wxString::FromUTF8(labels[i]), blank);
    bar->Realize();
    // The arguments after the width name the normal, hot and disabled strips; a 0 leaves that set
    // empty and still counts as success.
    EXPECT_TRUE(bar->LoadColorImages(48, 132, 0, 0));
    EXPECT_EQ(bar->GetColorImages(CTrueColorToolBar::NormalImages).size(), 10u);
    EXPECT_TRUE(bar->GetColorImages(CTrueColorToolBar::HotImages).empty());
    EXPECT_TRUE(bar->GetColorImages(CTrueColorToolBar::DisabledImages).empty());
    EXPECT_TRUE(bar->LoadColorImages(48, 132, 132, 131));
    EXPECT_EQ(bar->GetColorImages(CTrueColorToolBar::DisabledImages).size(), 10u);
    EXPECT_FALSE(bar->LoadColorImages(48, 132, 0, 4242));   // a missing image fails ...
    EXPECT_EQ(bar->GetColorImages(CTrueColorToolBar::NormalImages).size(), 10u);   // ... the others stay
    const wxBitmap first = bar->GetColorImages(CTrueColorToolBar::NormalImages)[0];
    ASSERT_TRUE(first.GetMask());
    const wxImage shown = first.ConvertToImage();
    EXPECT_TRUE(shown.IsTransparent(0, 47));
    EXPECT_TRUE(shown.IsTransparent(0, 0));      // the key colour is transparent wherever it is
    EXPECT_FALSE(shown.IsTransparent(24, 24));   // the drawing is not
    bar->EnableTool(32772, false);
    EXPECT_EQ(bar->AddMenuButton(frame, 32788, 0), 0);
    frame->SetToolBar(bar);
    wxtest::Pump(150);
    // The green of the start button is on the screen.
    EXPECT_TRUE(wxtest::ScreenHasColour(frame, wxColour(34, 139, 34)));
    wxtest::Screenshot(frame, "toolbar");
    wxtest::CloseFrame(frame);
}
