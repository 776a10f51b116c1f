// The line chart in its dialog and the tab sheet, both built though the program does not
// use them yet.
#include "WxTest.h"

#include "controls/SpectrumAnalyzer.h"
#include "controls/TabSheet.h"
#include "platform/ui/Resources.h"

#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/stattext.h>

namespace {

bool CanvasHas(const wxBitmap& canvas, const wxColour& c)
{
    const wxImage image = canvas.ConvertToImage();
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            // lines may be smoothed at their edges: near the colour is enough
            if (std::abs(image.GetRed(x, y) - c.Red()) < 60 && std::abs(image.GetGreen(x, y) - c.Green()) < 60 &&
                std::abs(image.GetBlue(x, y) - c.Blue()) < 60)
                return true;
    return false;
}

} // namespace

TEST(SpectrumAnalyzer, DrawsGridAndATwoColourCurveInItsDialog)
{
    auto* dialog = new CPicShowDlg(nullptr);
    EXPECT_EQ(dialog->GetClientSize(), platform::ui::DialogUnits(dialog, 514, 246));
    dialog->Show();
    wxtest::Pump(100);
    CSpectrumAnalyzer& chart = dialog->Chart();
    constexpr int kChartId = 1051;   // the chart window's own id; the template names only its frame
    ASSERT_TRUE(chart.CreateChart(dialog->ChartFrame().Deflate(8), dialog, kChartId, 0, 1000000, 0, 200));
    EXPECT_FALSE(chart.CreateChart(dialog->ChartFrame(), dialog, kChartId, 0, 1, 0, 1));   // once only
    EXPECT_EQ(chart.AddPoint(-10, 20), 0u);
    EXPECT_EQ(chart.GetPointAt(0), (controls::ChartPoint{0, 20}));   // clamped into the range
    chart.AddPoint(100000, 150);
    chart.AddPoint(200000, 40);
    chart.AddPoint(300000, 999);
    EXPECT_EQ(chart.GetPointAt(3).y, 200);
    EXPECT_EQ(chart.GetPointAt(99), (controls::ChartPoint{-1, -1}));
    chart.DrawCurve();
    chart.DrawLabel(40, 4, wxString::FromUTF8("频谱 Spectrum"));
    EXPECT_TRUE(CanvasHas(chart.Canvas(), wxColour(0, 255, 0)));   // below the threshold
    EXPECT_TRUE(CanvasHas(chart.Canvas(), wxColour(255, 0, 0)));   // above it
    EXPECT_TRUE(CanvasHas(chart.Canvas(), wxColour(0, 130, 66)));  // grid
    wxtest::Pump(100);
    wxtest::Screenshot(dialog, "chart-dialog");

    chart.Scroll(false, 0);
    EXPECT_GT(chart.Scale().origin.x, 0);
    chart.Zoom(true);
    EXPECT_EQ(chart.Scale().origin.x, 0);
    chart.SetXRange(5, 5);   // a zero-width range
    chart.Zoom(false);
    chart.DrawCurve();

    // OK notes the answer and keeps the dialog open.
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(dialog);
    dialog->GetEventHandler()->ProcessEvent(ok);
    EXPECT_TRUE(dialog->Accepted());
    EXPECT_TRUE(dialog->IsShown());
    dialog->Destroy();
    wxtest::Pump(30);
}

namespace {

void WritePageTemplate(const std::string& dir, int id, const char* label)
{
    std::ofstream(dir + "/dialogs/" + std::to_string(id) + ".xrc") << R"(<?xml version="1.0" encoding="UTF-8"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="PAGE">
    <size>180,80d</size>
    <object class="wxStaticText" name="1001"><label>)" << label << R"(</label><pos>8,8d</pos></object>
  </object>
</resource>
)";
}

} // namespace

TEST(TabSheet, PagesFromTemplatesSwitchAndResetCleanly)
{
    const std::string dir = wxtest::ArtifactsDir() + "/tab-resources";
    ::mkdir(dir.c_str(), 0755);
    ::mkdir((dir + "/dialogs").c_str(), 0755);
    WritePageTemplate(dir, 9101, "第一页 First page");
    WritePageTemplate(dir, 9102, "第二页 Second page");
    WritePageTemplate(dir, 9103, "第三页 Third page");
    platform::ui::SetResourceDirectory(dir);

    wxFrame* frame = wxtest::NewFrame("CTabSheet", wxSize(500, 300));
    auto* sheet = new CTabSheet(frame, wxID_ANY, wxPoint(0, 0), frame->GetClientSize());
    wxPanel pages[17];
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(sheet->AddPage(wxString::Format("P%d", i), &pages[i], 9101));
    EXPECT_FALSE(sheet->AddPage("P16", &pages[16], 9101));   // the 17th
    EXPECT_EQ(sheet->GetPageCountRegistered(), 16);
    sheet->RemoveAllPages();
    EXPECT_EQ(sheet->GetPageCountRegistered(), 0);

    // Pages added after the reset go to the first slots.
    auto* one = new wxPanel;
    auto* two = new wxPanel;
    auto* three = new wxPanel;
    EXPECT_TRUE(sheet->AddPage(wxString::FromUTF8("实时 Live"), one, 9101));
    EXPECT_TRUE(sheet->AddPage(wxString::FromUTF8("历史 History"), two, 9102));
    EXPECT_TRUE(sheet->AddPage("Third", three, 9103));
    EXPECT_EQ(sheet->GetPageDialog(0), one);
    EXPECT_TRUE(sheet->RemovePageByTemplate(9102));
    EXPECT_FALSE(sheet->RemovePageByTemplate(9102));
    EXPECT_EQ(sheet->GetPageDialog(1), three);
    EXPECT_TRUE(sheet->AddPage(wxString::FromUTF8("历史 History"), two, 9102));
    sheet->CreatePages();
    ASSERT_EQ(sheet->GetPageCount(), 3u);
    EXPECT_EQ(sheet->GetPageCountRegistered(), 3);   // the count survives the layout
    EXPECT_EQ(sheet->GetCurSel(), 0);
    EXPECT_TRUE(one->IsShown());
    EXPECT_EQ(sheet->SelectPage(2), 0);
    EXPECT_EQ(sheet->GetCurSel(), 2);
    EXPECT_TRUE(two->IsShown());
    // each page from its own template, though the templates name their objects alike
    ASSERT_NE(platform::ui::Control<wxStaticText>(two, 1001), nullptr);
    EXPECT_EQ(platform::ui::Control<wxStaticText>(two, 1001)->GetLabel(), wxString::FromUTF8("第二页 Second page"));
    EXPECT_EQ(platform::ui::Control<wxStaticText>(three, 1001)->GetLabel(), wxString::FromUTF8("第三页 Third page"));
    EXPECT_FALSE(one->IsShown());
    EXPECT_EQ(sheet->SelectPage(2), 2);   // already current: nothing changes
    EXPECT_EQ(sheet->SelectPage(5), -1);
    wxtest::Pump(100);
    wxtest::Screenshot(frame, "tabsheet");
    platform::ui::SetResourceDirectory("");
    wxtest::CloseFrame(frame);
    // pages[] never got windows; they go with the test.
}
