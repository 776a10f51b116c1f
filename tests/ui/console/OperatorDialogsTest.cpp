// The operator dialogs and the main window's device commands for real: the service runs,
// simulated devices register over loopback and answer the centre's commands, and the
// query, upgrade, password and about boxes are driven with the X server's input
// simulation (mouse clicks on the controls found by their ids, typed keys). Once per
// language; screenshots of every dialog go to <build>/artifacts/.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/generic/aboutdlgg.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "MainWindowAccess.h"
#include "DialogAccess.h"
#include "WxTestEnvironment.h"
#include "console/Payloads.h"
#include "console/ui/DataPages.h"
#include "console/ui/QueryDlg.h"
#include "console/ui/UpgradeDlg.h"
#include "console/ui/VeltrimDlg.h"
#include "console/ui/ids/QueryDlgIds.h"
#include "protocol/Decode.h"
#include "platform/sys/Gbk.h"
#include "platform/ui/Resources.h"
#include "protocol/Transport.h"
#include "tests/fixtures/LoopbackPort.h"
#include "tests/sim/DeviceSim.h"
#include "tests/sim/FirmwareClient.h"

namespace fs = std::filesystem;
namespace sim = tessaly::sim;
using consoletest::Pump;
using consoletest::PumpUntil;
using consoletest::TypeInto;
using console::CVeltrimDlg;
using consoletest::Access;
using consoletest::Ui;

namespace {
console::QueryDlgTestAccess::Parts QueryParts(console::CQueryDlg& d) { return console::QueryDlgTestAccess::Of(d); }
console::UpgradeDlgTestAccess::Parts UpgradeParts(console::CUpgradeDlg& d) { return console::UpgradeDlgTestAccess::Of(d); }
} // namespace

namespace {

struct Language {
    const char* name;
    const char* locale;
    const char* online;
    const char* noDevice;
    const char* oneQuery;
    const char* oneUpgrade;
    const char* offlineQuery;
    const char* offlineUpgrade;
    const char* resetQuestion;
    const char* queryTitle;
    const char* quitQuery;
    const char* noChannel;
    const char* acquisitionOk;
    const char* counterOk;
    const char* upgradeTitle;
    const char* noProtocol;
    const char* wrongPassword;
    const char* wrongPasswordCaption;
    const char* passwordTitle;
    const char* setupOk;
    const char* upgraded;
    const char* upgradeFinished;
    const char* versionOk;
    const char* unreadable;
    const char* unsafeFolder;
    const char* remoteTip;
};

const Language kLanguages[] = {
    {"Chinese", "zh_CN.UTF-8", "在线", "请先选中一台设备!              ",
     "一次只能查询一台设备,请只选中一台设备", "一次只能升级一台设备,请只选中一台设备", "只能选中在线设备进行查询",
     "只能选中在线设备进行升级", "确认对选中的设备发送重启命令吗?     ", "查询", "退出查询", "请选中要查询的通道",
     "查询采集信息返回成功! !", "查询计数器返回成功!", "升级", "请先选择协议模式", "升级密码错误!!  ", "错误",
     "密码验证", "设置升级参数成功", "已升级", "升级结束", "查询软件版本返回成功", "升级密码文件无法读取",
     "升级密码文件所在的文件夹不安全", "远程配置"},
    {"English", "en_US.UTF-8", "Online", "Please Choose A Device First !              ",
     "Can Not Query Multiple Devices At The Same Time,Please Choose Only One Device",
     "Can Not Upgrade Multiple Devices At The Same Time,Please Choose Only One Device",
     "Can't Query OffLine Device ", "Can't Upgrade Offline Device !",
     "Sure To Send Reset Command To the Selected Device ?", "Query", "Quit Query",
     "Please Choose the Channel to Query", "Query acquisition information return successful !!",
     "Query Counter Return Success!", "Upgrade", "Please Choose Protocol First", "Upgrade Password Error !!  ",
     "Prompt", "Password", "Setup Upgrade Success", "has upgraded ", "Upgrade Finished",
     "Query Program Version Return Success", "The Upgrade Password File Cannot Be Read",
     "The Folder Of The Upgrade Password File Is Not Safe", "Remote Config"},
};

void PrintTo(const Language& language, std::ostream* out)
{
    *out << language.name;
}

wxString U(const char* utf8)
{
    return wxString::FromUTF8(utf8);
}

// ---- real input ---------------------------------------------------------------------------

void ClickOn(wxWindow* control)
{
    ASSERT_NE(control, nullptr);
    consoletest::ClickOn(control);
}

void ClickOn(wxWindow* parent, int id)
{
    ClickOn(platform::ui::FindControl(parent, id));
}

void PressKey(wxWindow* focus, int key)
{
    focus->SetFocus();
    Pump(30);
    wxUIActionSimulator input;
    input.Char(key);
    Pump(100);
}

// Runs `act` from inside the modal loop of the first shown dialog of type T (polled by a
// timer, so that it also reaches a dialog opened by another dialog's button).
template <class T>
class WhenShown : public wxTimer {
public:
    explicit WhenShown(std::function<void(T&)> act) : act_(std::move(act)) { Start(20); }
    void Notify() override
    {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<T*>(w); dialog && dialog->IsModal() && dialog->IsShown()) {
                Stop();
                ran = true;
                act_(*dialog);
                // A failed check ends the act early: the dialog still closes.
                if (dialog->IsModal())
                    dialog->EndModal(wxID_CANCEL);
                return;
            }
    }
    bool ran = false;

private:
    std::function<void(T&)> act_;
};

// A device that answers the centre's commands as a field device does.
struct AnsweringDevice {
    explicit AnsweringDevice(uint32_t number, const char* simText)
        : device(sim::KeyFromDeviceNumber(number), simText)
    {
        device.SetFrameHandler([this](sim::DeviceSim& d, const sim::Frame& f) {
            if (f.cls != 0xD0)
                return false;
            switch (f.cmd) {
            case 0x12: {
                // Each asked digital channel high, each asked analog channel 1000 + its number.
                std::vector<sim::DigitalGroup> digital;
                std::vector<sim::AnalogGroup> analog;
                size_t at = 1;
                const size_t nd = f.data.size() > at ? f.data[at] : 0;
                for (size_t i = 0; i < nd && at + 1 + i < f.data.size(); ++i)
                    digital.push_back({f.data[at + 1 + i], {{1, 60}}});
                at += 1 + nd;
                const size_t na = f.data.size() > at ? f.data[at] : 0;
                for (size_t i = 0; i < na && at + 1 + i < f.data.size(); ++i)
                    analog.push_back({f.data[at + 1 + i], {{1000 + f.data[at + 1 + i], 60}}});
                d.SendFrame(0x50, 0x12, sim::BuildIoStateData(f.data.empty() ? 0 : f.data[0], digital, analog));
                break;
            }
            case 0x13:
                d.SendFrame(0x50, 0x13, {0xFF, 0xFF, 0xFF, 0xFF});
                break;
            case 0x30:
                d.SendFrame(0x50, 0x30, {0x01});
                break;
            case 0x35: {
                sim::Bytes version(40, 0);
                version[0] = 'V';
                version[1] = '9';
                d.SendFrame(0x50, 0x35, version);
                break;
            }
            default:
                break;
            }
            seen.push_back(f);   // receive thread only; read after the test's waits
            ++count;
            return false;         // still queued for the test
        });
    }
    bool Online(uint16_t port) { return device.Connect(port) && device.Register(); }
    sim::DeviceSim device;
    std::vector<sim::Frame> seen;
    std::atomic<int> count{0};
};

class OperatorDialogs : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        setenv("LC_ALL", GetParam().locale, 1);
        ASSERT_TRUE(program_.Open("dialogs"));
        dir_ = program_.dir;
        port_ = program_.port;
        window_ = program_.window;
        oldDirectory_ = fs::current_path();
        fs::current_path(dir_);   // firmware files are read from the working directory
    }
    void TearDown() override
    {
        fs::current_path(oldDirectory_);
        program_.Close();
    }

    void Command(int id)
    {
        wxCommandEvent e(wxEVT_MENU, console::CommandWxId(id));
        e.SetEventObject(window_);
        window_->GetEventHandler()->ProcessEvent(e);
        Pump(20);
    }
    bool ToolEnabled(int id)
    {
        window_->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        return Ui(window_).toolBar->GetToolEnabled(console::CommandWxId(id));
    }

    // Starts the service with devices a, b (on-line) and c (connected, but shown off-line:
    // it left before a refresh and came back after it).
    void ThreeDevices()
    {
        ASSERT_TRUE(program_.StartService());
        port_ = program_.port;
        ASSERT_TRUE(a_.Online(uint16_t(port_)) && b_.Online(uint16_t(port_)) && c_.Online(uint16_t(port_)));
        // Refreshed until the three registrations have all been taken.
        ASSERT_TRUE(PumpUntil(
            [&] {
                Access::Service(*window_).RefreshDeviceList();
                return Ui(window_).deviceList->GetItemCount() == 3;
            },
            3000));
        c_.device.Close();
        ASSERT_TRUE(PumpUntil([] { return protocol::ServiceModemCount() == 2; }, 3000));
        Access::Service(*window_).RefreshDeviceList();
        ASSERT_TRUE(c_.Online(uint16_t(port_)));
        ASSERT_TRUE(PumpUntil([&] { return State(Row(kIdC)) != U(GetParam().online); }, 3000));
        ASSERT_EQ(State(Row(kIdA)), U(GetParam().online));
        ASSERT_EQ(State(Row(kIdB)), U(GetParam().online));
    }
    int Row(const char* id)
    {
        for (int r = 0; r < Ui(window_).deviceList->GetItemCount(); ++r)
            if (Ui(window_).deviceList->GetItemText(r, 0) == id)
                return r;
        return -1;
    }
    wxString State(int row) { return row < 0 ? wxString() : Ui(window_).deviceList->GetItemText(row, 4); }
    void TickOnly(std::initializer_list<const char*> ids)
    {
        Ui(window_).deviceList->UncheckAllItems();
        for (const char* id : ids)
            Ui(window_).deviceList->CheckItem(Row(id));
    }
    wxString LastBox() { return boxes_.boxes.empty() ? wxString() : boxes_.boxes.back().text; }

    static constexpr const char* kIdA = "12345678";
    static constexpr const char* kIdB = "23456789";
    static constexpr const char* kIdC = "34567890";
    std::string dir_;
    fs::path oldDirectory_;
    int port_ = 0;
    CVeltrimDlg* window_ = nullptr;
    consoletest::ProgramWindow program_;
    consoletest::RecordingBoxes boxes_;
    AnsweringDevice a_{12345678, "13800138000"};
    AnsweringDevice b_{23456789, "13900139000"};
    AnsweringDevice c_{34567890, "13700137000"};
};

TEST_P(OperatorDialogs, ToolbarFollowsTheServiceAndTheSingleDeviceRefusals)
{
    const Language& lang = GetParam();
    using namespace console;
    for (int id : {IdStopService, IdRemoteConfig, IdDataQuery, IdResetDevice, IdUpgrade})
        EXPECT_FALSE(ToolEnabled(id)) << id;
    for (int id : {IdStartService, IdServiceSetting, IdAbout, IdClearLog, IdExit})
        EXPECT_TRUE(ToolEnabled(id)) << id;
    EXPECT_EQ(Ui(window_).toolBar->GetToolShortHelp(CommandWxId(IdRemoteConfig)), U(lang.remoteTip));

    ThreeDevices();
    for (int id : {IdStopService, IdRemoteConfig, IdDataQuery, IdResetDevice, IdUpgrade, IdAbout})
        EXPECT_TRUE(ToolEnabled(id)) << id;
    for (int id : {IdStartService, IdServiceSetting})
        EXPECT_FALSE(ToolEnabled(id)) << id;

    // No row ticked, two rows ticked, one off-line row ticked: each command's own box,
    // and no dialog opens.
    struct Case {
        std::vector<const char*> ticked;
        int command;
        const char* box;
    } cases[] = {
        {{}, IdDataQuery, lang.noDevice},          {{}, IdUpgrade, lang.noDevice},
        {{}, IdResetDevice, lang.noDevice},        {{kIdA, kIdB}, IdDataQuery, lang.oneQuery},
        {{kIdA, kIdB}, IdUpgrade, lang.oneUpgrade}, {{kIdC}, IdDataQuery, lang.offlineQuery},
        {{kIdC}, IdUpgrade, lang.offlineUpgrade},
    };
    for (const auto& c : cases) {
        Ui(window_).deviceList->UncheckAllItems();
        for (const char* id : c.ticked)
            Ui(window_).deviceList->CheckItem(Row(id));
        const size_t before = boxes_.boxes.size();
        Command(c.command);
        ASSERT_EQ(boxes_.boxes.size(), before + 1) << c.box;
        EXPECT_EQ(LastBox(), U(c.box));
        EXPECT_EQ(boxes_.boxes.back().caption, U(lang.name == std::string("Chinese") ? "提示" : "Prompt"));
        EXPECT_EQ(Access::OpenQueryDialog(*window_), nullptr);
    }
    EXPECT_EQ(protocol::QueryOpenFlag.load(), 0);
    EXPECT_EQ(protocol::UpgradeOpenFlag.load(), 0);
}

TEST_P(OperatorDialogs, ResetGoesToEveryTickedOnlineRowAfterYes)
{
    const Language& lang = GetParam();
    ThreeDevices();
    TickOnly({kIdA, kIdB, kIdC});

    boxes_.answer = platform::IdNo;
    Command(console::IdResetDevice);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(LastBox(), U(lang.resetQuestion));
    EXPECT_EQ(boxes_.boxes[0].caption, "YES");
    EXPECT_EQ(boxes_.boxes[0].flags, unsigned(platform::MbYesNo | platform::MbIconInformation));

    boxes_.answer = platform::IdYes;
    Command(console::IdResetDevice);
    EXPECT_TRUE(a_.device.WaitFrameOf(0xD0, 0x24, 3000).has_value());
    EXPECT_TRUE(b_.device.WaitFrameOf(0xD0, 0x24, 3000).has_value());
    // Only one restart each (the No sent nothing), none to the row shown off-line.
    Pump(300);
    EXPECT_FALSE(a_.device.WaitFrameOf(0xD0, 0x24, 50).has_value());
    EXPECT_FALSE(b_.device.WaitFrameOf(0xD0, 0x24, 50).has_value());
    EXPECT_FALSE(c_.device.WaitFrameOf(0xD0, 0x24, 50).has_value());
    EXPECT_EQ(boxes_.boxes.size(), 2u);
}

TEST_P(OperatorDialogs, QueryDialogShowsTheDevicesAnswers)
{
    const Language& lang = GetParam();
    ThreeDevices();
    TickOnly({kIdA});
    console::SetQuerySequence(0);
    auto* display = static_cast<protocol::IDisplay*>(window_);

    WhenShown<console::CQueryDlg> drive([&](console::CQueryDlg& d) {
        EXPECT_EQ(protocol::QueryOpenFlag.load(), 1);
        EXPECT_EQ(Access::OpenQueryDialog(*window_), &d);
        EXPECT_EQ(d.GetTitle(), U(lang.queryTitle));
        EXPECT_EQ(QueryParts(d).idEdit->GetValue(), kIdA);
        EXPECT_EQ(platform::ui::FindControl(&d, wxID_CANCEL)->GetLabel(), U(lang.quitQuery));
        ASSERT_EQ(QueryParts(d).queryList->GetColumnCount(), 33);

        // Nothing ticked: its box, nothing sent.
        ClickOn(&d, console::ids::querydlg::IdQueryAcquisition);
        EXPECT_EQ(LastBox(), U(lang.noChannel));

        // Digital 2 and 5, analog 8: the worked payload; the answer fills the list and the log.
        ClickOn(QueryParts(d).channelChecks[1]);
        ClickOn(QueryParts(d).channelChecks[4]);
        ClickOn(QueryParts(d).channelChecks[15]);
        EXPECT_TRUE(QueryParts(d).channelChecks[1]->GetValue() && QueryParts(d).channelChecks[4]->GetValue() && QueryParts(d).channelChecks[15]->GetValue());
        ClickOn(&d, console::ids::querydlg::IdQueryAcquisition);
        auto query = a_.device.WaitFrameOf(0xD0, 0x12, 3000);
        ASSERT_TRUE(query.has_value());
        EXPECT_EQ(query->data, (sim::Bytes{0x01, 0x02, 0x02, 0x05, 0x01, 0x08}));
        ASSERT_TRUE(PumpUntil([&] { return QueryParts(d).queryList->GetItemCount() == 1 && QueryParts(d).queryLogEdit->GetValue().Contains(U(lang.acquisitionOk)); }, 3000))
            << QueryParts(d).queryList->GetItemCount() << " rows, log: " << QueryParts(d).queryLogEdit->GetValue() << "; return rows "
            << Ui(window_).returnPage->ReturnList()->GetItemCount();
        EXPECT_EQ(QueryParts(d).queryList->GetItemText(0, 0), kIdA);
        EXPECT_EQ(QueryParts(d).queryList->GetItemText(0, 1), "");       // digital 1 was not asked for
        EXPECT_NE(QueryParts(d).queryList->GetItemText(0, 3), "");       // digital 2
        EXPECT_EQ(QueryParts(d).queryList->GetItemText(0, 31), "1008");  // analog 8
        EXPECT_NE(QueryParts(d).queryList->GetItemText(0, 32), "");      // its time

        // The counter.
        ClickOn(&d, console::ids::querydlg::IdQueryCounter);
        ASSERT_TRUE(a_.device.WaitFrameOf(0xD0, 0x13, 3000).has_value());
        ASSERT_TRUE(PumpUntil([&] { return !QueryParts(d).counterEdit->GetValue().empty(); }, 3000));
        EXPECT_EQ(QueryParts(d).counterEdit->GetValue(), "4294967295");
        EXPECT_TRUE(QueryParts(d).queryLogEdit->GetValue().Contains(U(lang.counterOk)));
        EXPECT_FALSE(consoletest::SaveScreenshot(&d, std::string("query-") + lang.name).empty());

        // Enter and Escape leave the dialog open; the log clears.
        PressKey(QueryParts(d).queryLogEdit, WXK_ESCAPE);
        PressKey(QueryParts(d).channelChecks[0], WXK_RETURN);
        EXPECT_TRUE(d.IsShown() && d.IsModal());
        ClickOn(&d, console::ids::querydlg::IdClearQueryLog);
        EXPECT_EQ(QueryParts(d).queryLogEdit->GetValue(), "");

        // The log restarts with the text that brings it to 30000 bytes.
        d.AddQueryLog(std::string(29990, 'a'));
        d.AddQueryLog("123456789");
        EXPECT_EQ(QueryParts(d).queryLogText.size(), 29999u);
        d.AddQueryLog("X");
        EXPECT_EQ(QueryParts(d).queryLogText, "X");
        EXPECT_EQ(QueryParts(d).queryLogEdit->GetValue(), "X");
        ClickOn(&d, console::ids::querydlg::IdClearQueryLog);

        // A call made now but carried out after the dialog closed goes nowhere.
        display->AddQueryLog("late line");
        d.EndModal(wxID_CANCEL);
    });
    Command(console::IdDataQuery);
    ASSERT_TRUE(drive.ran);
    EXPECT_EQ(protocol::QueryOpenFlag.load(), 0);
    Pump(100);

    // A second opening starts empty and gets nothing of the first; the sequence goes on,
    // and Quit Query closes it.
    WhenShown<console::CQueryDlg> again([&](console::CQueryDlg& d) {
        EXPECT_EQ(QueryParts(d).queryLogEdit->GetValue(), "");
        EXPECT_EQ(QueryParts(d).queryList->GetItemCount(), 0);
        ClickOn(QueryParts(d).channelChecks[8]);
        ClickOn(&d, console::ids::querydlg::IdQueryAcquisition);
        auto query = a_.device.WaitFrameOf(0xD0, 0x12, 3000);
        ASSERT_TRUE(query.has_value());
        EXPECT_EQ(query->data, (sim::Bytes{0x02, 0x00, 0x01, 0x01}));
        ASSERT_TRUE(PumpUntil([&] { return QueryParts(d).queryList->GetItemCount() == 1; }, 3000));
        ClickOn(&d, wxID_CANCEL);
    });
    Command(console::IdDataQuery);
    ASSERT_TRUE(again.ran);
    EXPECT_EQ(Access::OpenQueryDialog(*window_), nullptr);
    // Calls with no dialog open change nothing.
    display->AddQueryLog("nobody");
    display->SetQueryCounterText("1");
    display->AppendListRow(protocol::ReportList::Query, {kIdA}, 0);
    Pump(50);
}

TEST_P(OperatorDialogs, QueryDialogTakesOnlyItsDevicesAnswersAndEmptiesItsListAtTheLimit)
{
    const Language& lang = GetParam();
    ThreeDevices();
    TickOnly({kIdA});
    auto* display = static_cast<protocol::IDisplay*>(window_);
    const auto returnRowsOf = [&](const char* id) {
        int n = 0;
        for (int r = 0; r < Ui(window_).returnPage->ReturnList()->GetItemCount(); ++r)
            n += Ui(window_).returnPage->ReturnList()->GetItemText(r, 0) == id;
        return n;
    };

    WhenShown<console::CQueryDlg> drive([&](console::CQueryDlg& d) {
        // B answers a channel query and a counter query nobody asked it for: its answer
        // reaches the RTU list as with the dialog closed, and nothing of it the dialog.
        ASSERT_TRUE(b_.device.SendFrame(0x50, 0x12, sim::BuildSimpleIoState(9, 77, 60)));
        ASSERT_TRUE(b_.device.SendFrame(0x50, 0x13, {0, 0, 0, 5}));
        ASSERT_TRUE(b_.device.SendFrame(0x50, 0x12, sim::BuildSimpleIoState(10, 78, 60)));
        ASSERT_TRUE(PumpUntil([&] { return returnRowsOf(kIdB) == 2; }, 3000));
        EXPECT_EQ(QueryParts(d).queryList->GetItemCount(), 0);
        EXPECT_EQ(QueryParts(d).queryLogEdit->GetValue(), "");
        EXPECT_EQ(QueryParts(d).counterEdit->GetValue(), "");

        // A's own answer does.
        ClickOn(QueryParts(d).channelChecks[0]);
        ClickOn(&d, console::ids::querydlg::IdQueryAcquisition);
        ASSERT_TRUE(a_.device.WaitFrameOf(0xD0, 0x12, 3000).has_value());
        ASSERT_TRUE(PumpUntil([&] { return QueryParts(d).queryList->GetItemCount() == 1; }, 3000));
        EXPECT_EQ(QueryParts(d).queryList->GetItemText(0, 0), kIdA);
        EXPECT_TRUE(QueryParts(d).queryLogEdit->GetValue().Contains(U(lang.acquisitionOk)));

        // At 2000 rows the list is emptied before the next answer, as the RTU list is.
        std::vector<std::string> row(33);
        row[0] = kIdA;
        for (int i = 1; i < protocol::kQueryListLimit; ++i)
            display->AppendListRow(protocol::ReportList::Query, row, protocol::kQueryListLimit);
        ASSERT_TRUE(PumpUntil([&] { return QueryParts(d).queryList->GetItemCount() == protocol::kQueryListLimit; }, 5000))
            << QueryParts(d).queryList->GetItemCount();
        ClickOn(&d, console::ids::querydlg::IdQueryAcquisition);
        ASSERT_TRUE(a_.device.WaitFrameOf(0xD0, 0x12, 3000).has_value());
        ASSERT_TRUE(PumpUntil([&] { return QueryParts(d).queryList->GetItemCount() == 1; }, 3000)) << QueryParts(d).queryList->GetItemCount();
        EXPECT_NE(QueryParts(d).queryList->GetItemText(0, 1), "");   // the answer itself, not a filler row
        d.EndModal(wxID_CANCEL);
    });
    Command(console::IdDataQuery);
    ASSERT_TRUE(drive.ran);
}

// Every column of the query list holds what it shows, heading and cells, in the room the
// list draws them in (the generic list: its check box with two pixels in front and five on
// either side before column 0's text, eight pixels after every cell's text, six before a
// heading); the rows stand on their text background, the list's background shows below.
TEST_P(OperatorDialogs, QueryListHoldsEveryColumnsTextOnItsColours)
{
    const bool zh = std::string(GetParam().name) == "Chinese";
    console::CQueryDlg dialog;
    dialog.SetDeviceId(kIdA, window_);
    ASSERT_TRUE(dialog.Create(window_));
    dialog.Show();
    Pump(200);
    CReportCtrl* list = QueryParts(dialog).queryList;
    ASSERT_EQ(list->GetColumnCount(), 33);

    // The widest texts an answer puts in each column.
    const std::vector<wxString> levels = zh ? std::vector<wxString>{U("高电平"), U("低电平")}
                                            : std::vector<wxString>{"High level", "Low level"};
    const wxString time = "2024-12-28 23:59:58";
    std::vector<std::vector<wxString>> texts(33);
    texts[0] = {kIdA, "88888888"};
    for (int c = 1; c < 33; c += 2) {
        texts[size_t(c)] = c < 17 ? levels : std::vector<wxString>{"-2147483648"};
        texts[size_t(c) + 1] = {time};
    }
    wxClientDC dc(list);
    dc.SetFont(list->GetFont());
    const int checkRoom = 2 + wxRendererNative::Get().GetCheckBoxSize(list).x + 2 * 5;
    for (int c = 0; c < 33; ++c) {
        wxListItem column;
        column.SetMask(wxLIST_MASK_TEXT);
        ASSERT_TRUE(list->GetColumn(c, column));
        const int width = list->GetColumnWidth(c);
        EXPECT_LE(dc.GetTextExtent(column.GetText()).x, width - 12) << "heading of column " << c + 1;
        const int room = width - 8 - (c == 0 ? checkRoom : 0);
        for (const wxString& text : texts[size_t(c)])
            EXPECT_LE(dc.GetTextExtent(text).x, room) << "column " << c + 1 << ": " << text;
    }

    // The colours: text background behind a row, the list's background below it.
    std::vector<wxString> row(33);
    for (int c = 0; c < 33; ++c)
        row[size_t(c)] = texts[size_t(c)].back();
    list->AppendItems({row});
    list->UnselectAllItems();
    Pump(100);
    wxRect line;
    ASSERT_TRUE(list->GetItemRect(0, line));
    const int besideText = list->GetColumnWidth(0) + list->GetColumnWidth(1) - 5;
    EXPECT_EQ(consoletest::ScreenColourAt(list, wxPoint(besideText, line.y + line.height / 2)), "rgb(205, 192, 176)");
    EXPECT_EQ(consoletest::ScreenColourAt(list, wxPoint(besideText, line.GetBottom() + 12)), "rgb(200, 190, 170)");
    EXPECT_FALSE(consoletest::SaveScreenshot(&dialog, std::string("query-list-") + GetParam().name).empty());
}

// The query and upgrade logs restart once they reach 30000 characters; they hold GBK, in
// which a Chinese character takes two bytes but counts one.
TEST_P(OperatorDialogs, DialogLogsCountCharactersNotBytes)
{
    std::string utf8;
    for (int i = 0; i < 29990; ++i)
        utf8 += "数";
    const std::string chinese = platform::Utf8ToGbk(utf8);
    ASSERT_EQ(chinese.size(), 59980u);
    const std::string one = platform::Utf8ToGbk("数");

    console::CQueryDlg query;
    query.SetDeviceId(kIdA, window_);
    ASSERT_TRUE(query.Create(window_));
    query.AddQueryLog(chinese);
    query.AddQueryLog("123456789");   // 29999 characters: kept
    EXPECT_EQ(QueryParts(query).queryLogText.size(), chinese.size() + 9);   // (sizes: a failure prints no 60 kB text)
    EXPECT_EQ(QueryParts(query).queryLogEdit->GetValue().length(), 29999u);
    query.AddQueryLog(one);           // 30000: the log starts again with it
    EXPECT_EQ(QueryParts(query).queryLogText, one);
    EXPECT_EQ(QueryParts(query).queryLogEdit->GetValue(), U("数"));

    console::CUpgradeDlg upgrade;
    upgrade.SetDeviceId(kIdA);
    ASSERT_TRUE(upgrade.Create(window_));
    upgrade.AppendLog(chinese);       // 29990 and CR LF
    upgrade.AppendLog("12345");       // 29999 with its CR LF: kept
    EXPECT_EQ(UpgradeParts(upgrade).logText.size(), chinese.size() + 9);
    upgrade.AppendLog(one);           // 30000 before its CR LF: the log starts again with it
    EXPECT_EQ(UpgradeParts(upgrade).logText, one + "\r\n");
    EXPECT_EQ(UpgradeParts(upgrade).logEdit->GetValue(), U("数\r\n"));
}

// The query dialog takes an ID of exactly 8 hexadecimal characters (either case); any other
// text gets the ID box and names no device to send to.
TEST_P(OperatorDialogs, QueryDialogRefusesAnIdThatIsNotEightHexCharacters)
{
    const bool chinese = GetParam().name == std::string("Chinese");
    const struct {
        const char* id;
        bool taken;
        protocol::DeviceKey key;
    } cases[] = {
        {"12345678", true, 0x12345678}, {"0000000A", true, 0x0A},   {"abcdef01", true, 0xABCDEF01},
        {"1234567", false, 0},          {"123456789", false, 0},     {"1234567g", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        console::CQueryDlg dialog;
        const size_t before = boxes_.boxes.size();
        dialog.SetDeviceId(c.id, window_);
        EXPECT_EQ(QueryParts(dialog).idText, c.id);
        EXPECT_EQ(QueryParts(dialog).deviceKey, c.key);
        if (c.taken) {
            EXPECT_EQ(boxes_.boxes.size(), before);
            continue;
        }
        ASSERT_EQ(boxes_.boxes.size(), before + 1);
        EXPECT_EQ(boxes_.boxes.back().text,
                  U(chinese ? "注意!设备ID号初始化错误,将无法进行查询" : "Device ID init Error,Can Not Query"));
        EXPECT_EQ(boxes_.boxes.back().caption, U(chinese ? "错误!" : "Error!"));
    }
}

TEST_P(OperatorDialogs, UpgradeAfterThePasswordThenTheDeviceFetchesItsFirmware)
{
    const Language& lang = GetParam();
    ThreeDevices();
    TickOnly({kIdA});
    const sim::Bytes image = [] {
        sim::Bytes b(3000);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = uint8_t(i * 7 + 0x7D);
        return b;
    }();
    std::ofstream("fw3000.bin", std::ios::binary).write(reinterpret_cast<const char*>(image.data()), long(image.size()));

    // The prompt: a password that differs in case, a cancel, then the right one.
    int prompts = 0;
    std::vector<const char*> passwords{"Plenkidro", nullptr, "plenkidro"};
    std::unique_ptr<WhenShown<console::CPasswordDlg>> prompt;
    std::function<void()> expectPrompt = [&] {
        prompt = std::make_unique<WhenShown<console::CPasswordDlg>>([&](console::CPasswordDlg& p) {
            EXPECT_EQ(p.GetTitle(), U(lang.passwordTitle));
            if (prompts == 0) {
                EXPECT_FALSE(consoletest::SaveScreenshot(&p, std::string("password-") + lang.name).empty());
            }
            const char* typed = passwords[size_t(prompts++)];
            if (!typed) {
                ClickOn(&p, wxID_CANCEL);
                return;
            }
            TypeInto(console::UpgradeDlgTestAccess::PasswordEdit(p), typed);
            EXPECT_EQ(console::UpgradeDlgTestAccess::PasswordEdit(p)->GetValue(), typed);
            ClickOn(&p, wxID_OK);
            EXPECT_TRUE(p.passwordText.empty() || p.passwordText == typed);
        });
    };

    std::thread fetch;
    sim::FirmwareClient::Result fetched;
    WhenShown<console::CUpgradeDlg> drive([&](console::CUpgradeDlg& d) {
        EXPECT_EQ(protocol::UpgradeOpenFlag.load(), 1);
        EXPECT_EQ(d.GetTitle(), U(lang.upgradeTitle));
        EXPECT_EQ(UpgradeParts(d).currentIdEdit->GetValue(), kIdA);

        // The first check fails first: no protocol chosen.
        ClickOn(&d, wxID_OK);
        EXPECT_EQ(LastBox(), U(lang.noProtocol));
        UpgradeParts(d).protocolCombo->SetSelection(0);
        TypeInto(UpgradeParts(d).serverIpCtrl, "127.0.0.1x");   // the field takes digits and dots only
        EXPECT_EQ(UpgradeParts(d).serverIpCtrl->GetValue(), "127.0.0.1");
        TypeInto(UpgradeParts(d).serverPortCombo, "5001");
        TypeInto(UpgradeParts(d).versionNameEdit, "fw3000");
        EXPECT_FALSE(consoletest::SaveScreenshot(&d, std::string("upgrade-") + lang.name).empty());

        const size_t boxesBefore = boxes_.boxes.size();
        for (int attempt = 0; attempt < 3; ++attempt) {
            expectPrompt();
            ClickOn(&d, wxID_OK);
            ASSERT_TRUE(PumpUntil([&] { return prompts == attempt + 1; }, 5000)) << attempt;
            Pump(100);
            if (attempt == 0) {
                ASSERT_EQ(boxes_.boxes.size(), boxesBefore + 1);
                EXPECT_EQ(LastBox(), U(lang.wrongPassword));
                EXPECT_EQ(boxes_.boxes.back().caption, U(lang.wrongPasswordCaption));
            } else {
                EXPECT_EQ(boxes_.boxes.size(), boxesBefore + 1) << "no box after " << attempt;
            }
            if (attempt < 2) {
                EXPECT_FALSE(a_.device.WaitFrameOf(0xD0, 0x30, 100).has_value());
            }
        }
        auto params = a_.device.WaitFrameOf(0xD0, 0x30, 3000);
        ASSERT_TRUE(params.has_value());
        console::UpgradeFields fields{0, "127.0.0.1", "5001", "fw3000"};
        const auto payload = console::UpgradeParamsPayload(fields);
        EXPECT_EQ(params->data, sim::Bytes(payload.begin(), payload.end()));
        ASSERT_EQ(params->data.size(), 94u);
        ASSERT_TRUE(PumpUntil([&] { return UpgradeParts(d).logEdit->GetValue().Contains(U(lang.setupOk)); }, 3000))
            << UpgradeParts(d).logEdit->GetValue();

        // B's version and upgrade answers go to the main log only: the dialog is A's.
        ASSERT_TRUE(b_.device.SendFrame(0x50, 0x30, {0x01}));
        ASSERT_TRUE(b_.device.SendFrame(0x50, 0x35, {'B', '1'}));
        ASSERT_TRUE(PumpUntil([&] { return Access::ShownLog(*window_).Contains(U("：B1")); }, 3000)) << Access::ShownLog(*window_);
        EXPECT_TRUE(Access::ShownLog(*window_).Contains(kIdB));
        EXPECT_EQ(UpgradeParts(d).appVersionEdit->GetValue(), "");
        EXPECT_FALSE(UpgradeParts(d).logEdit->GetValue().Contains(kIdB)) << UpgradeParts(d).logEdit->GetValue();

        // The running version.
        ClickOn(&d, console::ids::querydlg::IdQueryAcquisition);
        ASSERT_TRUE(a_.device.WaitFrameOf(0xD0, 0x35, 3000).has_value());
        ASSERT_TRUE(PumpUntil([&] { return UpgradeParts(d).appVersionEdit->GetValue() == "V9"; }, 3000));
        EXPECT_TRUE(UpgradeParts(d).logEdit->GetValue().Contains(U(lang.versionOk)));

        // The device comes back on a new connection and fetches the version it was given.
        fetch = std::thread([&] {
            sim::DeviceSim again(sim::KeyFromDeviceNumber(12345678));
            if (!again.Connect(uint16_t(port_)))
                return;
            sim::FirmwareClient client(again);
            sim::FirmwareClient::Options options;
            options.versionName = "fw3000";
            options.window = 2;
            fetched = client.Run(options);
        });
        ASSERT_TRUE(PumpUntil([&] {
            const wxString log = UpgradeParts(d).logEdit->GetValue();
            return log.Contains(U(lang.upgraded)) && log.Contains(U(lang.upgradeFinished));
        }, 10000)) << UpgradeParts(d).logEdit->GetValue();
        fetch.join();
        EXPECT_TRUE(fetched.finished && fetched.checksumOk) << fetched.error;
        EXPECT_EQ(fetched.image, image);

        EXPECT_FALSE(consoletest::SaveScreenshot(&d, std::string("upgrade-log-") + lang.name).empty());

        // The log restarts with the line that brings it to 30000 bytes.
        UpgradeParts(d).logText.clear();
        d.AppendLog(std::string(29990, 'a'));
        d.AppendLog("bbbbbbb");
        EXPECT_EQ(UpgradeParts(d).logText.size(), 29999u + 2);
        UpgradeParts(d).logText.resize(29990 + 2);
        d.AppendLog("bbbbbbbb");
        EXPECT_EQ(UpgradeParts(d).logText, "bbbbbbbb\r\n");

        // Escape does not close it; Quit Upgrade does.
        PressKey(UpgradeParts(d).logEdit, WXK_ESCAPE);
        EXPECT_TRUE(d.IsShown() && d.IsModal());
        ClickOn(&d, wxID_CANCEL);
    });
    Command(console::IdUpgrade);
    if (fetch.joinable())
        fetch.join();
    ASSERT_TRUE(drive.ran);
    EXPECT_EQ(prompts, 3);
    EXPECT_EQ(protocol::UpgradeOpenFlag.load(), 0);
}

TEST_P(OperatorDialogs, UntrustedPasswordFileOrFolderRefusesTheUpgrade)
{
    const Language& lang = GetParam();
    ThreeDevices();
    TickOnly({kIdA});
    const std::string file = dir_ + "/UpgradePassword.hash";
    const std::string folder = fs::canonical(dir_).string();
    struct stat st {};
    ASSERT_EQ(stat(dir_.c_str(), &st), 0);
    const mode_t folderMode = st.st_mode & 07777;
    const struct {
        const char* what;
        std::function<void()> make, undo;
        const char* heading;
        std::string named, mode;   // in the box
    } cases[] = {
        // Not a hash, and others may read it: the box names the file and its mode.
        {"file",
         [&] {
             std::ofstream(file) << "not a hash\n";
             chmod(file.c_str(), 0644);
         },
         [&] { fs::remove(file); }, lang.unreadable, file, "0644"},
        // The folder lets its group write in it (and so remove the file): the box names
        // the folder and its mode, whatever the file.
        {"folder", [&] { chmod(dir_.c_str(), 0770); }, [&] { chmod(dir_.c_str(), folderMode); }, lang.unsafeFolder,
         folder + "\n", "0770"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes_.boxes.clear();
        c.make();
        WhenShown<console::CPasswordDlg> prompt([&](console::CPasswordDlg& p) {
            TypeInto(console::UpgradeDlgTestAccess::PasswordEdit(p), "plenkidro");
            ClickOn(&p, wxID_OK);
        });
        WhenShown<console::CUpgradeDlg> drive([&](console::CUpgradeDlg& d) {
            UpgradeParts(d).protocolCombo->SetSelection(1);
            UpgradeParts(d).serverIpCtrl->ChangeValue("10.1.2.3");
            UpgradeParts(d).serverPortCombo->ChangeValue("5002");
            UpgradeParts(d).versionNameEdit->ChangeValue("fw");
            ClickOn(&d, wxID_OK);
            ASSERT_TRUE(PumpUntil([&] { return prompt.ran && !boxes_.boxes.empty(); }, 5000));
            EXPECT_TRUE(LastBox().Contains(U(c.heading))) << LastBox();
            EXPECT_TRUE(LastBox().Contains(wxString::FromUTF8(c.named)) && LastBox().Contains(c.mode)) << LastBox();
            EXPECT_FALSE(a_.device.WaitFrameOf(0xD0, 0x30, 200).has_value());
            d.EndModal(wxID_CANCEL);
        });
        Command(console::IdUpgrade);
        c.undo();
        EXPECT_TRUE(drive.ran);
    }
}

TEST_P(OperatorDialogs, AboutBox)
{
    const Language& lang = GetParam();
    wxString title, text;
    WhenShown<wxGenericAboutDialog> about([&](wxGenericAboutDialog& d) {
        title = d.GetTitle();
        for (wxWindow* child : d.GetChildren())
            if (auto* label = dynamic_cast<wxStaticText*>(child))
                text += label->GetLabel() + "\n";
        EXPECT_FALSE(consoletest::SaveScreenshot(&d, std::string("about-") + lang.name).empty());
        d.EndModal(wxID_OK);
    });
    Command(console::IdAbout);
    ASSERT_TRUE(about.ran);
    EXPECT_TRUE(title.Contains("Tessaly")) << title;
    EXPECT_TRUE(text.Contains("Tessaly V1.3.0")) << text;
}

INSTANTIATE_TEST_SUITE_P(Languages, OperatorDialogs, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.name); });

} // namespace
