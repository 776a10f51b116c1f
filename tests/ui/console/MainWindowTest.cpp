// The main window for real: start the service through its command, let simulated devices
// register, report and alarm over loopback, and check what the window shows; then the
// pages' commands, the settings dialog, stop and exit. Once per language.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/stattext.h>

#include "DialogAccess.h"
#include "MainWindowAccess.h"
#include "WxTestEnvironment.h"
#include "console/Settings.h"
#include "console/ui/CenterCount.h"
#include "console/ui/ConfigDlg.h"
#include "console/ui/DataPages.h"
#include "console/ui/QueryDlg.h"
#include "console/ui/SetDlg.h"
#include "console/ui/UpdateDlg.h"
#include "console/ui/UpgradeDlg.h"
#include "console/ui/VeltrimDlg.h"
#include "console/ui/ids/CenterCountIds.h"
#include "console/ui/ids/SetDlgIds.h"
#include "platform/sys/Ini.h"
#include "platform/ui/Resources.h"
#include "protocol/Transport.h"
#include "tests/fixtures/LoopbackPort.h"
#include "tests/sim/DeviceSim.h"

namespace fs = std::filesystem;
using consoletest::Access;
using consoletest::PumpUntil;
using consoletest::Ui;
using console::CVeltrimDlg;

namespace {

// One language's expected texts. Most are compared for exact equality through U(), so the trailing
// spaces in exitRefusal and noDevice are part of what is expected. startOk, stopOk and
// relayAnswered are searched for inside the log, so there a matching part of a line is enough.
struct Language {
    const char* name;
    const char* locale;
    const char* title;
    const char* tab2;
    const char* firstReturnColumn;
    const char* startOk;
    const char* stopOk;
    const char* online;
    const char* offline;
    const char* exitRefusal;
    const char* settingsTitle;
    const char* noDevice;
    const char* firstMenu;
    const char* exitTip;
    const char* deviceTotalLabel;
    const char* portLabel;
    const char* relayAnswered;
};

// The initialisers follow the field order of Language. The fields share the type const char*, so
// two swapped texts would still compile and would show up as a failed comparison. The name also
// ends up in test names and screenshot file names, so it has to be unique and made of letters and
// digits.
const Language kLanguages[] = {
    {"Chinese", "zh_CN.UTF-8", "NorvaneTessalyV1.3.0", "光耦输出与继电器控制", "数字通道1", "服务启动成功",
     "服务停止成功", "在线", "离线", "请先停止服务！         ", "设置", "请先在列表中选中一个设备!        ", "操作", "退出程序", "列表中设备总数：", "服务监听端口：",
     "往设备12345678发送光耦输出与继电器控制返回成功"},
    {"English", "en_US.UTF-8", "Norvane Tessaly V1.3.0", "Optocoupler and Relay Control", "Digital Channel 1",
     "Start Service Success", "Stop Service Success", "Online", "Off", "Please Stop Service First ！         ",
     "Service Setting", "Please Choose A Device From List First!        ", "Operation", "Exit",
     "Total Device Number in List:", "Listening Port:", "Send Optocoupler and Relay Control To 12345678 Return Success"},
};

// GoogleTest finds this by argument-dependent lookup when it prints the parameter. Without it a
// failure would show the raw bytes of the struct, which are pointers.
void PrintTo(const Language& language, std::ostream* out)
{
    *out << language.name;
}

// The literals here are UTF-8. The conversion is spelled out because wxString's implicit one from
// const char* goes by the current locale, which these tests change.
wxString U(const char* utf8)
{
    return wxString::FromUTF8(utf8);
}

// Each test gets a fresh fixture, and so a new window and an empty list of recorded boxes. That is
// why the tests can check absolute box counts and indexes.
class ConsoleMainWindow : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        // This has to come before Open, because the window created there is expected to show the
        // texts of this locale. The variable holds for the whole process until another test sets
        // it again.
        setenv("LC_ALL", GetParam().locale, 1);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies can use
        // window_ without testing it for null. TearDown still runs in that case.
        ASSERT_TRUE(program_.Open("console"));
        window_ = program_.window;
        dir_ = program_.dir;
        port_ = program_.port;
    }
    void TearDown() override { program_.Close(); }

    // Hands the event straight to the window's handler. ProcessEvent is synchronous: a command
    // that opens a modal dialog returns here after the dialog has closed. The short pump then lets
    // work queued by the handler run before the caller checks anything.
    void Command(int id)
    {
        wxCommandEvent e(wxEVT_MENU, console::CommandWxId(id));
        e.SetEventObject(window_);
        window_->GetEventHandler()->ProcessEvent(e);
        consoletest::Pump(20);
    }
    // The update handlers normally run in idle time. Forcing them here makes the answer reflect
    // the state of the service now and not that of the last idle pass.
    bool ToolEnabled(int id)
    {
        window_->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        return Ui(window_).toolBar->GetToolEnabled(console::CommandWxId(id));
    }
    bool LogHas(const char* text) { return Access::ShownLog(*window_).Contains(U(text)); }
    int Rows(CReportCtrl* list) { return list->GetItemCount(); }
    // The row count must match exactly before column 4, the state, is read from each row. A
    // missing or surplus device therefore fails the check even when the rows that are there show
    // the right state.
    bool AllDevicesShow(const char* state, int rows)
    {
        if (Rows(Ui(window_).deviceList) != rows)
            return false;
        for (int r = 0; r < rows; ++r)
            if (Ui(window_).deviceList->GetItemText(r, 4) != U(state))
                return false;
        return true;
    }

    std::string dir_;
    int port_ = 0;
    CVeltrimDlg* window_ = nullptr;
    consoletest::ProgramWindow program_;
    consoletest::RecordingBoxes boxes_;
};

// The phases build on each other: the devices need the running service, the send and control pages
// need the listed devices, and the exit at the end needs the stopped service. Box counts add up
// across the test: 0 until the refused exit, 1 after it, 2 after the refused close, and still 2 at
// the end.
TEST_P(ConsoleMainWindow, DevicesComeOnlineReportAndAlarmThenStopAndExit)
{
    const Language& lang = GetParam();
    namespace sim = tessaly::sim;
    auto* w = window_;

    // The window as it starts: texts of the language, the settings of the file.
    EXPECT_EQ(w->GetTitle(), U(lang.title));
    // Fatal, because the next line reads the page at index 2.
    ASSERT_EQ(Ui(w).pageTab->GetPageCount(), 5u);
    EXPECT_EQ(Ui(w).pageTab->GetPageText(2), U(lang.tab2));
    ASSERT_EQ(Ui(w).returnPage->ReturnList()->GetColumnCount(), 33);
    wxListItem column;
    // GetColumn fills in just the fields the mask names, so without this line the heading would
    // come back empty. Index 1 is the first channel because column 0 holds the device number.
    column.SetMask(wxLIST_MASK_TEXT);
    Ui(w).returnPage->ReturnList()->GetColumn(1, column);
    EXPECT_EQ(column.GetText(), U(lang.firstReturnColumn));
    EXPECT_EQ(Ui(w).deviceList->GetColumnCount(), 5);
    EXPECT_EQ(TestParts(Ui(w).countPage).serviceModeEdit->GetValue(), "TCP");
    EXPECT_EQ(TestParts(Ui(w).countPage).portEdit->GetValue(), wxString::Format("%d", port_));
    ASSERT_NE(w->GetMenuBar(), nullptr);
    EXPECT_EQ(w->GetMenuBar()->GetMenuCount(), 7u);
    EXPECT_EQ(w->GetMenuBar()->GetMenuLabelText(0), U(lang.firstMenu));
    EXPECT_EQ(Ui(w).toolBar->GetToolShortHelp(console::CommandWxId(console::IdExit)), U(lang.exitTip));
    auto* deviceTotal = platform::ui::Control<wxStaticText>(Ui(w).countPage, console::ids::centercount::IdDeviceCountLabel);
    ASSERT_NE(deviceTotal, nullptr);
    EXPECT_EQ(deviceTotal->GetLabel(), U(lang.deviceTotalLabel));
    EXPECT_TRUE(ToolEnabled(console::IdStartService));
    EXPECT_FALSE(ToolEnabled(console::IdStopService));

    // Start through the command.
    Command(console::IdStartService);
    // The start message reaches the pane through the event loop, so it is waited for. A failure is
    // fatal, since the devices below could not register, and it prints the log to show why.
    ASSERT_TRUE(PumpUntil([&] { return LogHas(lang.startOk); }, 3000)) << Access::ShownLog(*w);
    EXPECT_EQ(protocol::ServiceRunning.load(), 1);
    EXPECT_FALSE(ToolEnabled(console::IdStartService));
    EXPECT_FALSE(ToolEnabled(console::IdServiceSetting));
    EXPECT_TRUE(ToolEnabled(console::IdStopService));

    // The decimal digits of the number become the hexadecimal digits of the key: 12345678 gives
    // 0x12345678, the key the UDP test finds in a received frame. The lists show the same eight
    // digits as the device ID.
    sim::DeviceSim a(sim::KeyFromDeviceNumber(12345678), "13800138000");
    sim::DeviceSim b(sim::KeyFromDeviceNumber(87654321), "13900139000");
    ASSERT_TRUE(a.Connect(static_cast<uint16_t>(port_)) && a.Register());
    ASSERT_TRUE(b.Connect(static_cast<uint16_t>(port_)) && b.Register());
    ASSERT_TRUE(a.SendDataReport(sim::BuildSimpleIoState(1, 100, 60)));
    ASSERT_TRUE(b.SendAlarm(sim::BuildAlarmData(2, 1, 9, 42, 60)));

    // The device list comes with the next refresh (timer 1, every 5 s).
    ASSERT_TRUE(PumpUntil(
        [&] {
            // The conditions are fulfilled by separate events, the report, the alarm and the list
            // refresh, in no fixed order, so they are waited for together. With a refresh every 5
            // s, the limit of 15 s leaves room for about three of them.
            return AllDevicesShow(lang.online, 2) && Rows(Ui(w).returnPage->ReturnList()) >= 1 &&
                   Rows(Ui(w).alarmPage->AlarmList()) >= 1 && TestParts(Ui(w).countPage).onlineCountEdit->GetValue() == "2";
        },
        15000))
        << "devices " << Rows(Ui(w).deviceList) << " returns " << Rows(Ui(w).returnPage->ReturnList()) << " alarms "
        << Rows(Ui(w).alarmPage->AlarmList()) << "\n"
        << Access::ShownLog(*w);
    EXPECT_EQ(TestParts(Ui(w).countPage).deviceCountEdit->GetValue(), "2");
    EXPECT_EQ(TestParts(Ui(w).countPage).returnRecordCountEdit->GetValue(), "1");
    EXPECT_EQ(TestParts(Ui(w).countPage).alarmRecordCountEdit->GetValue(), "1");
    // Device a sent the report and device b the alarm, so each list has one row, and the ID in
    // column 0 shows that the two were not mixed up.
    EXPECT_EQ(Ui(w).returnPage->ReturnList()->GetItemText(0, 0), "12345678");
    EXPECT_EQ(Ui(w).alarmPage->AlarmList()->GetItemText(0, 0), "87654321");
    EXPECT_EQ(Ui(w).deviceList->GetItemText(0, 3).Left(11), "13800138000");

    // The language name in each file name keeps the second language's run from overwriting the
    // first one's screenshots.
    const std::string tag = std::string(lang.name);
    EXPECT_FALSE(consoletest::SaveScreenshot(w, "main-" + tag).empty());
    Ui(w).pageTab->SetSelection(console::TabAlarm);
    EXPECT_FALSE(consoletest::SaveScreenshot(w, "alarms-" + tag).empty());
    Ui(w).pageTab->SetSelection(console::TabCount);
    EXPECT_FALSE(consoletest::SaveScreenshot(w, "counters-" + tag).empty());

    // Transparent data to device a, as text and as hexadecimal bytes.
    Ui(w).pageTab->SetSelection(console::TabSend);
    EXPECT_NE(TestParts(Ui(w).sendPage).deviceCombo->FindString("12345678"), wxNOT_FOUND);
    Ui(w).sendPage->SetDeviceId("12345678");
    TestParts(Ui(w).sendPage).contentEdit->ChangeValue("ABC");
    Ui(w).sendPage->OnSend();
    // Waits for a frame by class and command, here 0xD0 and 0xFE. A wait takes the frame from the
    // queue, so the same call further down gets the next message and not this one again.
    auto frame = a.WaitFrameOf(0xD0, 0xFE, 3000);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->DataText(), "ABC");
    // SetValue on a check box raises no event, so the click handler is called by hand afterwards.
    // It rewrites the content in place: "ABC" becomes "41 42 43 ", with a space after the last
    // byte too.
    TestParts(Ui(w).sendPage).hexCheck->SetValue(true);
    Ui(w).sendPage->OnHexSendClicked();
    EXPECT_EQ(TestParts(Ui(w).sendPage).contentEdit->GetValue(), "41 42 43 ");
    // Lower and upper case digits are mixed and the last byte has no space after it, unlike the
    // text the page writes itself. It must still be read as the three bytes 7E 7D 01.
    TestParts(Ui(w).sendPage).contentEdit->ChangeValue("7e 7D 01");
    Ui(w).sendPage->OnSend();
    frame = a.WaitFrameOf(0xD0, 0xFE, 3000);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->data, (sim::Bytes{0x7E, 0x7D, 0x01}));
    // Text goes out in the devices' encoding (GBK), and the hexadecimal view shows those bytes.
    TestParts(Ui(w).sendPage).hexCheck->SetValue(false);
    TestParts(Ui(w).sendPage).contentEdit->ChangeValue(U("中文"));
    Ui(w).sendPage->OnSend();
    frame = a.WaitFrameOf(0xD0, 0xFE, 3000);
    ASSERT_TRUE(frame.has_value());
    // Two characters make four bytes in GBK, D6 D0 and CE C4. Sent as UTF-8 they would be six
    // bytes, so this would catch a missing conversion.
    EXPECT_EQ(frame->data, (sim::Bytes{0xD6, 0xD0, 0xCE, 0xC4}));
    TestParts(Ui(w).sendPage).hexCheck->SetValue(true);
    Ui(w).sendPage->OnHexSendClicked();
    EXPECT_EQ(TestParts(Ui(w).sendPage).contentEdit->GetValue(), "D6 D0 CE C4 ");
    // The way back: unticking must decode the four GBK bytes into the two characters again.
    // Nothing is sent in this step.
    TestParts(Ui(w).sendPage).hexCheck->SetValue(false);
    Ui(w).sendPage->OnHexSendClicked();
    EXPECT_EQ(TestParts(Ui(w).sendPage).contentEdit->GetValue(), U("中文"));
    EXPECT_FALSE(consoletest::SaveScreenshot(w, "send-" + tag).empty());

    // Relay 2 "Connect" to device b.
    Ui(w).pageTab->SetSelection(console::TabControl);
    TestParts(Ui(w).controlPage).deviceCombo->ChangeValue("87654321");
    // The array counts from 0, so index 1 is relay 2. The relay shows in the second byte of the
    // payload as index + 5: 0x06 here, and 0x05 for index 0 in the UDP test.
    TestParts(Ui(w).controlPage).relayStyleCombo[1]->SetSelection(1);
    Ui(w).controlPage->OnSendControl();
    frame = b.WaitFrameOf(0xD0, 0x11, 3000);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->data, (sim::Bytes{0x01, 0x06, 0x01, 0, 0, 0, 0}));
    EXPECT_FALSE(consoletest::SaveScreenshot(w, "control-" + tag).empty());
    // Sets the baseline for the counts below: the sends and the control command raised no box.
    EXPECT_TRUE(boxes_.boxes.empty());

    // Exit and close are refused while the service runs.
    Command(console::IdExit);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, U(lang.exitRefusal));
    // Close returns false when the window vetoes the close event. The refusal shows a box of its
    // own, which makes two.
    EXPECT_FALSE(w->Close());
    EXPECT_EQ(boxes_.boxes.size(), 2u);
    // wxWidgets deletes a top-level window later, from the event loop, so destruction can be ruled
    // out only after the loop has run for a while.
    consoletest::Pump(50);
    EXPECT_FALSE(program_.destroyed);

    // Stop: every row off-line, on-line count 0, device boxes empty.
    Command(console::IdStopService);
    EXPECT_TRUE(PumpUntil(
        [&] {
            // Stopping keeps the two rows and changes just their state, while both device boxes
            // lose their entries. The log line, the rows and the counter may change at different
            // moments, so they are polled together.
            return LogHas(lang.stopOk) && AllDevicesShow(lang.offline, 2) &&
                   TestParts(Ui(w).countPage).onlineCountEdit->GetValue() == "0" && TestParts(Ui(w).sendPage).deviceCombo->GetCount() == 0 &&
                   TestParts(Ui(w).controlPage).deviceCombo->GetCount() == 0;
        },
        3000));
    EXPECT_EQ(protocol::ServiceRunning.load(), 0);
    EXPECT_TRUE(ToolEnabled(console::IdStartService));

    // The clear commands: the lists and their counters at once, and the log.
    Command(console::IdClearReturnList);
    Command(console::IdClearAlarmList);
    EXPECT_EQ(Rows(Ui(w).returnPage->ReturnList()), 0);
    EXPECT_EQ(Rows(Ui(w).alarmPage->AlarmList()), 0);
    EXPECT_EQ(TestParts(Ui(w).countPage).returnRecordCountEdit->GetValue(), "0");
    EXPECT_EQ(TestParts(Ui(w).countPage).alarmRecordCountEdit->GetValue(), "0");
    Command(console::IdClearLog);
    // The pane and the text kept behind it are checked separately, because clearing one does not
    // prove that the other was cleared.
    EXPECT_EQ(Access::ShownLog(*w), "");
    EXPECT_EQ(Access::Log(*w).Text(), "");

    // Exit now ends the window.
    Command(console::IdExit);
    // From here on the window is gone, so neither w nor window_ may be used again. The box count
    // below still being 2 shows that this exit asked and refused nothing.
    EXPECT_TRUE(PumpUntil([&] { return program_.destroyed; }, 3000));
    EXPECT_EQ(boxes_.boxes.size(), 2u);
}

TEST_P(ConsoleMainWindow, LogLinesFromAnotherThreadReachThePaneInOrder)
{
    // The lines are added through the IDisplay interface from a second thread, so they must be
    // handed over to the window's thread before they reach the pane.
    std::thread worker([this] {
        for (int i = 0; i < 600; ++i)
            static_cast<protocol::IDisplay*>(window_)->AddLog("line " + std::to_string(i));
    });
    // The main thread blocks here without running events. AddLog therefore must not wait for the
    // window's thread, or the two would hang on each other.
    worker.join();
    ASSERT_TRUE(PumpUntil([this] { return Access::ShownLog(*window_).EndsWith("line 599\r\n") ||
                                          Access::ShownLog(*window_).EndsWith("line 599\n"); }, 3000));
    const std::string text = Access::Log(*window_).Text();
    // The 600 lines with CR LF make 10 * 8 + 90 * 9 + 500 * 10 = 5890 bytes, more than the limit
    // of 4000. The text must therefore have restarted at least once on the way.
    EXPECT_LE(text.size(), 4000u);
    // The text restarted with a line of its own and kept every line after it, in order.
    const int first = std::stoi(text.substr(5));
    std::string expected;
    for (int i = first; i < 600; ++i)
        expected += "line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(text, expected);
    window_->AddLog(nullptr);  // nothing happens
    EXPECT_EQ(Access::Log(*window_).Text(), expected);
}

// A worker that runs a handler of the window or of one of its pages, which touches their
// controls, stops the program at once, naming the handler.
TEST(ConsoleThreads, AWorkerThatRunsAWindowHandlerAborts)
{
    consoletest::ProgramWindow program;
    ASSERT_TRUE(program.Open("threads"));
    CVeltrimDlg& window = *program.window;
    // Pairs each call with the name expected in the abort message. EXPECT_DEATH uses the name as a
    // pattern on the error output. The last three calls construct their dialog on the worker
    // itself, so no window has to own it.
    const struct {
        const char* function;
        std::function<void()> call;
    } cases[] = {
        {"CVeltrimDlg::OnClearReturnList", [&] { window.OnClearReturnList(); }},
        {"MainLayout::OnVerticalSplitterMoved", [&] { Access::Layout(window).OnVerticalSplitterMoved(10); }},
        {"CConfigDlg::OnSend", [&] { Ui(&window).sendPage->OnSend(); }},
        {"DeviceCombo::Clear", [&] { Ui(&window).controlPage->Devices().Clear(); }},
        {"CSetDlg::OnOK", [] { console::CSetDlg().OnOK(); }},
        {"CQueryDlg::AddQueryLog", [] { console::CQueryDlg().AddQueryLog("1"); }},
        {"CUpgradeDlg::OnQueryVersion", [] { console::CUpgradeDlg().OnQueryVersion(); }},
    };
    // In this style the child process runs the test program again up to the death statement
    // instead of going on from a bare fork, which would copy just the calling thread of a program
    // with a GUI. The price is that the window is opened again for each case.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // The abort on the worker ends the whole child process. If the handler came back normally,
        // join would return, the statement would finish and the check would fail.
        EXPECT_DEATH(std::thread(c.call).join(), c.function);
    }
}

// Drives the settings dialog from inside its modal loop.
void WithSettingsDialog(const std::function<void(console::CSetDlg&)>& act)
{
    // Must be queued before the command that opens the dialog: that command blocks in the modal
    // loop, and this loop is what runs the queued call. Nothing may pump events in between, or the
    // call would run too early and find no dialog. The copy of act outlives this function, and
    // what act refers to must live until the command returns.
    wxTheApp->CallAfter([act] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<console::CSetDlg*>(w)) {
                act(*dialog);
                // An accepted OK has already ended the modal loop. After a refused one, or an act
                // that stopped early, the dialog is closed here, since otherwise the command would
                // block for good.
                if (dialog->IsModal())
                    dialog->EndModal(wxID_CANCEL);
                return;
            }
    });
}

TEST_P(ConsoleMainWindow, SettingsDialogWritesTheFileAndTheWindowTakesTheValues)
{
    const Language& lang = GetParam();
    wxString title, portLabel;
    // Taken inside the dialog between the refused OK and the accepted one. Together with the count
    // after the command it shows that the empty port raised exactly one box and the valid values
    // none.
    size_t boxesBeforeOk = 0;
    WithSettingsDialog([&](console::CSetDlg& d) {
        title = d.GetTitle();
        EXPECT_FALSE(consoletest::SaveScreenshot(&d, std::string("settings-") + lang.name).empty());
        if (auto* label = platform::ui::Control<wxStaticText>(&d, console::ids::setdlg::IdPortLabel))
            portLabel = label->GetLabel();
        EXPECT_EQ(d.portCombo->GetValue(), wxString::Format("%d", port_));
        EXPECT_EQ(d.offTimeCombo->GetValue(), "120");
        EXPECT_EQ(d.serviceTypeCombo->GetSelection(), 0);
        EXPECT_EQ(d.portCombo->GetCount(), 8u);
        // An empty port must be refused with the dialog left open, so the same dialog can go on to
        // take the valid values below.
        d.portCombo->ChangeValue("");
        d.OnOK();  // refused, stays open
        boxesBeforeOk = boxes_.boxes.size();
        d.portCombo->ChangeValue("5009");
        d.offTimeCombo->ChangeValue("90");
        d.serviceTypeCombo->SetSelection(1);
        d.OnOK();
    });
    Command(console::IdServiceSetting);
    EXPECT_EQ(title, U(lang.settingsTitle));
    EXPECT_EQ(portLabel, U(lang.portLabel));
    ASSERT_EQ(boxesBeforeOk, 1u);
    EXPECT_EQ(boxes_.boxes[0].text, U("端口号不能为空"));  // Chinese in both languages
    EXPECT_EQ(boxes_.boxes[0].caption, U("注意"));
    EXPECT_EQ(boxes_.boxes.size(), 1u);

    const std::string ini = console::IniPath;
    EXPECT_EQ(ini, dir_ + "/DataCenter.ini");
    EXPECT_EQ(platform::IniReadString(ini, "PORT", "PORT"), "5009");
    EXPECT_EQ(platform::IniReadString(ini, "OffTime", "OffTime"), "90");
    // The two flags run in opposite directions: choosing UDP, index 1, writes "1" for ServerFlag
    // but sets TcpModeFlag to 0.
    EXPECT_EQ(platform::IniReadString(ini, "ServerFlag", "ServerFlag"), "1");
    EXPECT_EQ(protocol::ListenPort.load(), 5009);
    EXPECT_EQ(protocol::OfflineSeconds.load(), 90);
    EXPECT_EQ(protocol::TcpModeFlag.load(), 0);
    EXPECT_EQ(TestParts(Ui(window_).countPage).serviceModeEdit->GetValue(), "UDP");
    EXPECT_EQ(TestParts(Ui(window_).countPage).portEdit->GetValue(), "5009");

    // A file that cannot be written is reported; the values still hold for this run. A
    // FIFO in the file's place is no file: the dialog opens at once with empty fields and
    // TCP, and nothing is written there.
    const std::string fifo = dir_ + "/fifo/DataCenter.ini";
    ASSERT_TRUE(fs::create_directory(dir_ + "/fifo"));
    // Opening a FIFO for reading normally blocks until a writer appears, so a plain open of the
    // settings file would freeze the window here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The first path fails because its directory does not exist, the second because a FIFO stands
    // there. Each case has its own port, so a value left over from the case before cannot satisfy
    // the check.
    const struct {
        std::string path;
        int port;
    } unwritable[] = {{dir_ + "/missing/DataCenter.ini", 5010}, {fifo, 5011}};
    for (const auto& u : unwritable) {
        SCOPED_TRACE(u.path);
        const size_t boxes = boxes_.boxes.size();
        console::IniPath = u.path;
        // Set from inside the dialog. If the dialog had not opened, the checks in the callback
        // would have been skipped without a failure, and this flag makes that visible.
        bool shown = false;
        WithSettingsDialog([&](console::CSetDlg& d) {
            shown = true;
            EXPECT_EQ(d.portCombo->GetValue(), "");
            EXPECT_EQ(d.offTimeCombo->GetValue(), "");
            EXPECT_EQ(d.serviceTypeCombo->GetSelection(), 0);
            d.portCombo->ChangeValue(wxString::Format("%d", u.port));
            d.offTimeCombo->ChangeValue("60");
            d.serviceTypeCombo->SetSelection(0);
            d.OnOK();
        });
        Command(console::IdServiceSetting);
        EXPECT_TRUE(shown);
        ASSERT_EQ(boxes_.boxes.size(), boxes + 1);
        EXPECT_TRUE(boxes_.boxes.back().text.Contains("DataCenter.ini"));
        EXPECT_EQ(protocol::ListenPort.load(), u.port);
        EXPECT_EQ(TestParts(Ui(window_).countPage).serviceModeEdit->GetValue(), "TCP");
    }
    struct stat st {};
    // Still being a FIFO shows that saving did not replace it with a regular file. lstat looks at
    // the entry itself and does not follow a link.
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The UDP service through the window: the settings dialog chooses UDP, "Start Service"
// starts the shipped UDP library, and a device that registers over datagrams is listed,
// has its report answered and shown, gets the window's transparent data, and goes
// off-line once it has been silent for its off-line time.
TEST_P(ConsoleMainWindow, UdpDeviceIsServedThroughTheWindow)
{
    const Language& lang = GetParam();
    namespace sim = tessaly::sim;
    auto* w = window_;
    // Asks for a port that is free for datagrams. It is separate from port_, which SetUp took from
    // the opened program, and 0 means that none was found.
    const int udpPort = tessaly::fixtures::FreeLoopbackPort(SOCK_DGRAM);
    ASSERT_NE(udpPort, 0);
    WithSettingsDialog([&](console::CSetDlg& d) {
        d.portCombo->ChangeValue(wxString::Format("%d", udpPort));
        // Two seconds keep the silent phase at the end short, but they are less than the 5 s
        // between refreshes, so the device needs heartbeats to be listed as on-line at all.
        d.offTimeCombo->ChangeValue("2");
        d.serviceTypeCombo->SetSelection(1);
        d.OnOK();
    });
    Command(console::IdServiceSetting);
    // Fatal, because with TCP still chosen the rest would test the wrong service. It also catches
    // the case that the dialog callback did not run.
    ASSERT_EQ(protocol::TcpModeFlag.load(), 0);
    EXPECT_EQ(TestParts(Ui(w).countPage).serviceModeEdit->GetValue(), "UDP");

    Command(console::IdStartService);
    ASSERT_TRUE(PumpUntil([&] { return LogHas(lang.startOk); }, 3000)) << Access::ShownLog(*w);
    ASSERT_EQ(protocol::ServiceRunning.load(), 1);

    sim::DeviceSim device(sim::KeyFromDeviceNumber(12345678), "13800138000");
    // It answers a relay command as a field device does (and keeps the command queued).
    device.SetFrameHandler([](sim::DeviceSim& d, const sim::Frame& f) {
        // Answers just the relay command. Returning false leaves the frame in the queue, so
        // WaitFrameOf further down can still find the command that was answered here.
        if (f.cls == 0xD0 && f.cmd == 0x11)
            d.SendFrame(0x50, 0x11, {0x01});
        return false;
    });
    ASSERT_TRUE(device.ConnectUdp(static_cast<uint16_t>(udpPort)));
    ASSERT_TRUE(device.Register());
    ASSERT_TRUE(device.SendDataReport(sim::BuildSimpleIoState(0x21, 100, 60)));
    const auto ack = device.WaitFrameOf(0xD0, 0x10, 3000);
    ASSERT_TRUE(ack);
    // The second byte repeats the first argument of the report, 0x21, which ties the answer to
    // that report.
    EXPECT_EQ(ack->data, (sim::Bytes{0x01, 0x21}));

    // Heartbeats keep it on-line until the next refresh has listed it.
    auto lastBeat = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil(
        [&] {
            // PumpUntil calls this condition again and again, so the heartbeat is sent from inside
            // it. One every 500 ms gives about four within the off-line time of two seconds, while
            // the refresh may take up to 5 s to come.
            if (std::chrono::steady_clock::now() - lastBeat > std::chrono::milliseconds(500)) {
                device.SendHeartbeat();
                lastBeat = std::chrono::steady_clock::now();
            }
            return AllDevicesShow(lang.online, 1) && Rows(Ui(w).returnPage->ReturnList()) == 1;
        },
        15000))
        << Access::ShownLog(*w);
    EXPECT_EQ(Ui(w).deviceList->GetItemText(0, 0), "12345678");
    EXPECT_EQ(Ui(w).deviceList->GetItemText(0, 3), "13800138000");
    EXPECT_EQ(Ui(w).returnPage->ReturnList()->GetItemText(0, 0), "12345678");
    EXPECT_EQ(TestParts(Ui(w).countPage).onlineCountEdit->GetValue(), "1");
    EXPECT_NE(TestParts(Ui(w).sendPage).deviceCombo->FindString("12345678"), wxNOT_FOUND);

    // The window's transparent data reaches it at its address.
    Ui(w).pageTab->SetSelection(console::TabSend);
    Ui(w).sendPage->SetDeviceId("12345678");
    TestParts(Ui(w).sendPage).contentEdit->ChangeValue("UDP");
    Ui(w).sendPage->OnSend();
    const auto data = device.WaitFrameOf(0xD0, 0xFE, 3000);
    ASSERT_TRUE(data);
    // The key of the frame shows that the data was addressed to this device: the eight digits of
    // its number read as hexadecimal.
    EXPECT_EQ(data->key, 0x12345678u);
    EXPECT_EQ(data->DataText(), "UDP");
    // A relay command reaches it, and its answer comes back into the log.
    Ui(w).pageTab->SetSelection(console::TabControl);
    TestParts(Ui(w).controlPage).deviceCombo->ChangeValue("12345678");
    TestParts(Ui(w).controlPage).relayStyleCombo[0]->SetSelection(1);
    Ui(w).controlPage->OnSendControl();
    const auto relay = device.WaitFrameOf(0xD0, 0x11, 3000);
    ASSERT_TRUE(relay);
    EXPECT_EQ(relay->data, (sim::Bytes{0x01, 0x05, 0x01, 0, 0, 0, 0}));
    // Covers the whole round trip: the page sends the command, the handler above answers it, and
    // the service's message about the answer reaches the log pane.
    EXPECT_TRUE(PumpUntil([&] { return LogHas(lang.relayAnswered); }, 3000)) << Access::ShownLog(*w);
    EXPECT_FALSE(consoletest::SaveScreenshot(w, std::string("udp-") + lang.name).empty());

    // Silent from now on: off-line after its two seconds, at the next refresh.
    EXPECT_TRUE(PumpUntil(
        [&] {
            // The heartbeats ended with the polling loop above. Two seconds of silence and a
            // refresh within 5 s fit well into the 15 s. The service is still running, so it is
            // the silence that takes the device off-line and out of the device box.
            return AllDevicesShow(lang.offline, 1) && TestParts(Ui(w).countPage).onlineCountEdit->GetValue() == "0" &&
                   TestParts(Ui(w).sendPage).deviceCombo->FindString("12345678") == wxNOT_FOUND;
        },
        15000));

    Command(console::IdStopService);
    EXPECT_TRUE(PumpUntil([&] { return LogHas(lang.stopOk); }, 3000));
    EXPECT_EQ(protocol::ServiceRunning.load(), 0);
    EXPECT_TRUE(boxes_.boxes.empty());
}

// The boxes are checked by index at the end: 0 is the send without a device, 1 the ID that is too
// short, 2 the control command with nothing chosen, 3 the square wave without a period. The empty
// hexadecimal click adds none, which the total of 4 confirms.
TEST_P(ConsoleMainWindow, PageRefusalsAndTheirBoxes)
{
    const Language& lang = GetParam();
    auto* send = Ui(window_).sendPage;
    TestParts(send).contentEdit->ChangeValue("ABC");
    send->OnSend();
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, U(lang.noDevice));

    // Seven characters, one fewer than the eight-digit IDs the other tests use.
    send->SetDeviceId("1234567");
    send->OnSend();
    TestParts(send).hexCheck->SetValue(true);
    TestParts(send).contentEdit->ChangeValue("");
    send->OnHexSendClicked();  // empty: the box unticks again
    EXPECT_FALSE(TestParts(send).hexCheck->GetValue());

    // Enter and Escape are swallowed before the focused control sees them (so Enter in the
    // content edit neither sends nor adds a line); other keys pass.
    const auto swallowed = [](wxWindow* target, int key) {
        // A char hook event travels from its target up through the parents, so a handler in the
        // page or the window can catch it. Handled and not skipped means that the focused control
        // would not get the key.
        wxKeyEvent e(wxEVT_CHAR_HOOK);
        e.m_keyCode = key;
        e.SetEventObject(target);
        return target->GetEventHandler()->ProcessEvent(e) && !e.GetSkipped();
    };
    for (wxWindow* target : std::vector<wxWindow*>{TestParts(send).contentEdit, TestParts(Ui(window_).controlPage).deviceCombo,
                                                   Ui(window_).deviceList, Ui(window_).returnPage->ReturnList()}) {
        EXPECT_TRUE(swallowed(target, WXK_RETURN));
        EXPECT_TRUE(swallowed(target, WXK_ESCAPE));
        EXPECT_FALSE(swallowed(target, 'A'));
    }

    auto* control = Ui(window_).controlPage;
    TestParts(control).deviceCombo->ChangeValue("12345678");
    control->OnSendControl();  // nothing chosen
    // Index 1 is the second optocoupler, so the box it raises must mention the number 2.
    TestParts(control).optoStyleCombo[1]->SetSelection(5);
    control->OnSendControl();  // square wave without period
    ASSERT_EQ(boxes_.boxes.size(), 4u);
    // These texts are not in the language table. Wrapping one side in std::string makes this
    // compare the contents and not two pointers.
    EXPECT_EQ(boxes_.boxes[1].caption, U(lang.name == std::string("Chinese") ? "错误!" : "Error!"));
    EXPECT_TRUE(boxes_.boxes[2].text.StartsWith(U(lang.name == std::string("Chinese") ? "当前无控制操作！" : "No control operation ！")));
    EXPECT_TRUE(boxes_.boxes[3].text.Contains("2"));
}

TEST_P(ConsoleMainWindow, SplittersAndRelayout)
{
    auto* w = window_;
    // Taken before any move, because the checks below are differences to these values. Moving the
    // vertical splitter by 30 gives the log 30 pixels and takes them from the list and the tabs,
    // which share the right side. Moving the horizontal one by -20 shortens the list and moves the
    // tabs up by the same amount.
    const wxRect log = Ui(w).LogPane->GetRect(), list = Ui(w).deviceList->GetRect(), tab = Ui(w).pageTab->GetRect();
    Access::Layout(*w).OnVerticalSplitterMoved(30);
    EXPECT_EQ(Ui(w).LogPane->GetRect().width, log.width + 30);
    EXPECT_EQ(Ui(w).deviceList->GetRect().width, list.width - 30);
    EXPECT_EQ(Ui(w).deviceList->GetRect().x, list.x + 30);
    EXPECT_EQ(Ui(w).pageTab->GetRect().width, tab.width - 30);
    Access::Layout(*w).OnHorizontalSplitterMoved(-20);
    EXPECT_EQ(Ui(w).deviceList->GetRect().height, list.height - 20);
    EXPECT_EQ(Ui(w).pageTab->GetRect().y, tab.y - 20);

    // A relayout before any size was recorded changes nothing (and divides by nothing).
    const wxSize recorded = Access::Layout(*w).ClientSize();
    const wxRect before = Ui(w).deviceList->GetRect();
    // A second layout object on the same window and controls, which has not recorded a client size
    // yet.
    console::MainLayout unrecorded(*w, Ui(w));
    unrecorded.RelayoutRestored();
    EXPECT_EQ(Ui(w).deviceList->GetRect(), before);

    // The border is fixed: a restored window asked for a larger client area keeps its
    // size and layout (only a maximize changes them).
    const wxSize client = w->GetClientSize();
    w->SetClientSize(client + wxSize(200, 100));
    // The answer to a resize arrives later through the event loop. Without this pause the next
    // check could pass at once on the old size, before the request had any effect.
    consoletest::Pump(300);
    EXPECT_TRUE(PumpUntil([&] { return w->GetClientSize() == client; }, 3000));
    EXPECT_EQ(Access::Layout(*w).ClientSize(), recorded);

    // The tray menu's "Hide Window" and "Show Window".
    Command(console::IdHideWindow);
    EXPECT_TRUE(PumpUntil([&] { return !w->IsShown(); }, 2000));
    Command(console::IdShowWindow);
    EXPECT_TRUE(PumpUntil([&] { return w->IsShown(); }, 2000));

    // Without a tray icon a minimize must not hide the window for good.
    if (!Access::States(*w).TrayIconShown()) {
        // Runs only where no tray icon could be shown, so whether this part is exercised depends
        // on the desktop the test runs on.
        w->Iconize(true);
        consoletest::Pump(300);
        EXPECT_TRUE(w->IsShown());
    }
}

// A start-up step that fails (here the toolbar, whose images are missing) is reported and
// the steps after it still run: the settings are read and the UDP library is bound.
TEST(ConsoleStartUp, ToolbarFailureDoesNotSkipTheSettingsOrTheUdpBinding)
{
    setenv("LC_ALL", "en_US.UTF-8", 1);
    // Resources without the toolbar's images.
    char pattern[] = "/tmp/tessaly-startup-XXXXXX";
    // mkdtemp replaces the X characters in the array with a unique ending, so the pattern has to
    // be writable and not a string literal.
    const std::string resources = mkdtemp(pattern);
    // Links just the three subdirectories the rest of the start-up needs, which leaves the
    // toolbar's images out. remove_all at the end deletes the links and not the directories they
    // point to.
    for (const char* sub : {"dialogs", "menus", "strings"})
        fs::create_directory_symlink(std::string(TESSALY_TEST_RESOURCES) + "/" + sub, resources + "/" + sub);
    platform::ui::SetResourceDirectory(resources);
    // An earlier test may have left the library bound. Unbinding it first makes the later check on
    // UdpServiceApi.start prove that this start-up bound it.
    protocol::UnbindUdpLibrary();

    consoletest::RecordingBoxes boxes;
    consoletest::ProgramWindow program;
    // The values differ from the 120 s and TCP the other tests start with, so finding port 6123
    // and UDP afterwards shows that the file was really read after the toolbar had failed.
    // serverFlag 1 stands for UDP, hence TcpModeFlag 0.
    ASSERT_TRUE(program.Open("startup", {.port = 6123, .offTime = 60, .serverFlag = 1}));
    auto* w = program.window;
    EXPECT_TRUE(Access::ShownLog(*w).Contains("Toolbar Could Not Be Created")) << Access::ShownLog(*w);
    EXPECT_EQ(TestParts(Ui(w).countPage).portEdit->GetValue(), "6123");
    EXPECT_EQ(TestParts(Ui(w).countPage).serviceModeEdit->GetValue(), "UDP");
    EXPECT_EQ(protocol::ListenPort.load(), 6123);
    EXPECT_EQ(protocol::TcpModeFlag.load(), 0);
    EXPECT_NE(protocol::UdpServiceApi.start, nullptr);  // the UDP library beside the test program
    // The window is closed before the resource directory is switched back and deleted, so it does
    // not outlive the files it was opened with.
    program.Close();
    platform::ui::SetResourceDirectory("");
    fs::remove_all(resources);
}

// Runs each test of the fixture once per table row. The generator puts the language name at the
// end of the test name, where the default would be the row's index.
INSTANTIATE_TEST_SUITE_P(Languages, ConsoleMainWindow, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.name); });

} // namespace
