// The remote-configuration dialog for real: opened from the main window's Remote Configure
// command for a simulated device on loopback, it loads the device's whole listing into the
// seven pages, writes the operator's changes with "OK" confirmations (stopping at an
// "ERROR", timing out on silence), sends a typed AT command, sets the device clock, refuses
// to close while it loads, and starts empty at its next opening. Once per language. The
// workers' waits run on a clock twenty times faster than the wall clock.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>

#include "ConfigAccess.h"
#include "MainWindowAccess.h"
#include "WxTestEnvironment.h"
#include "configcmd/ConfigTable.h"
#include "console/ui/VeltrimDlg.h"
#include "platform/sys/Gbk.h"
#include "platform/ui/GbkText.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Resources.h"
#include "protocol/Display.h"
#include "protocol/ReplyBuffer.h"
#include "protocol/Transport.h"
#include "remoteconfig/ConfigPages.h"
#include "remoteconfig/RemoteConfig.h"
#include "remoteconfig/ids/DtuBaseIds.h"
#include "remoteconfig/ids/ModbusIds.h"
#include "remoteconfig/ids/PhoneNumIds.h"
#include "remoteconfig/ids/RtuSetIds.h"
#include "tests/fixtures/FastClock.h"
#include "tests/sim/ConfigDevice.h"

namespace sim = tessaly::sim;
using consoletest::PumpUntil;
using consoletest::Access;
using consoletest::Ui;
using remoteconfig::CRemoteConfig;
using remoteconfig::Page;
namespace dtubase = remoteconfig::ids::dtubase;
namespace modbus = remoteconfig::ids::modbus;
namespace phonenum = remoteconfig::ids::phonenum;
namespace rtuset = remoteconfig::ids::rtuset;
using Commands = std::vector<std::string>;

namespace {

struct Language {
    const char* name;
    const char* locale;
    const char* caption;
    const char* tab3;
    const char* loadButton;
    const char* loaded;
    const char* loadFailed;
    const char* sent;
    const char* closeRefusal;
    const char* rtcSuccess;
    const char* rtcCaption;
};

const Language kLanguages[] = {
    {"Chinese", "zh_CN.UTF-8", "远程配置", "RTU计数器、上报、报警设置", "读取配置", "参数加载成功", "参数加载失败", "\r\n发送:",
     "配置或读取未返回，请先停止读取或稍后再关闭", "设置RTC时间成功!    ", "提示"},
    {"English", "en_US.UTF-8", "Remote Configure", "RTU Counter、Report、Alarm Settings", "Load", "Loading Success",
     "Loading Failed", "\r\nSend:", "Loading configuration,Please Stop Loading or try again later", "RTC Time Setup Success!    ",
     "Prompt"},
};

void PrintTo(const Language& language, std::ostream* out)
{
    *out << language.name;
}

wxString U(const char* utf8)
{
    return wxString::FromUTF8(utf8);
}

// A device listing whose values the pages can show and give back unchanged: numbers where
// the pages hold numbers, choices and indexes 1, socket functions 10. `changed` puts other
// values in for some items.
std::string PageListing(const std::map<int, std::string>& changed = {})
{
    std::string text;
    for (int item = 0; item < kLabelledItemCount; ++item) {
        std::string value = "1";
        if (const auto it = changed.find(item); it != changed.end()) {
            text += sim::ListingLine(ConfigItemLabel(item), it->second + std::string(size_t(ListingDropCount(item)), 's'));
            continue;
        }
        if (item >= 5 && item <= 9)
            value = "10.0.0." + std::to_string(item);
        else if (item == 15)
            value = "10.0.1.1";
        else if ((item >= 10 && item <= 14) || item == 16)
            value = std::to_string(5000 + item);
        else if (item == 4)
            value = "2";
        else if (item >= 316 && item <= 320)
            value = "10";
        else if (item >= 90 && item <= 93)
            value = "1380000000" + std::to_string(item - 90);
        else if (item == 17)
            value = "TCP SERVER MODE";
        else if (item == 18)
            value = "SMS ACTIVE";
        else if (item == 19)
            value = "8-N-1";
        text += sim::ListingLine(ConfigItemLabel(item), value + std::string(size_t(ListingDropCount(item)), 's'));
    }
    return text;
}

template <class T>
T* PageControl(Page page, int id)
{
    return dynamic_cast<T*>(remoteconfig::PageObject(page).Control(id));
}

class RemoteConfigWindow : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        setenv("LC_ALL", GetParam().locale, 1);
        ASSERT_TRUE(program_.Open("remoteconfig"));
        window_ = program_.window;
        Access::RemoteConfig(*window_).SetClock(&clock_);
    }
    void TearDown() override
    {
        device_.reset();
        program_.Close();
    }

    void Command(int id)
    {
        wxCommandEvent e(wxEVT_MENU, console::CommandWxId(id));
        e.SetEventObject(window_);
        window_->GetEventHandler()->ProcessEvent(e);
    }

    // Starts the service and brings one simulated device on-line, ticked in the list.
    void DeviceOnline()
    {
        ASSERT_TRUE(program_.StartService()) << Access::ShownLog(*window_);
        device_ = std::make_unique<sim::ConfigDevice>(sim::KeyFromDeviceNumber(12345678));
        device_->SetListing(PageListing());
        device_->SetFrameGapMs(5);
        ASSERT_TRUE(device_->Sim().Connect(static_cast<uint16_t>(program_.port)) && device_->Sim().Register());
        // The device list's refresh, without waiting the 5 s of its timer.
        ASSERT_TRUE(PumpUntil(
            [&] {
                Access::Service(*window_).RefreshDeviceList();
                return Ui(window_).deviceList->GetItemCount() == 1;
            },
            5000));
        Ui(window_).deviceList->CheckItem(0);
    }

    // Opens the dialog through the command and runs `body` inside its modal run; the
    // dialog is closed afterwards (after Stop Load, once no worker runs).
    void InDialog(const std::function<void(CRemoteConfig&)>& body)
    {
        bool ran = false;
        wxTheApp->CallAfter([&] {
            CRemoteConfig& d = Access::RemoteConfig(*window_);
            if (!TestParts(d).window)
                return;
            ran = true;
            EXPECT_EQ(protocol::EchoFlag.load(), 1);
            body(d);
            d.OnStopLoad();
            PumpUntil([] { return remoteconfig::BusyFlag.load() == 0; }, 30000);
            d.OnClose();
        });
        Command(console::IdRemoteConfig);
        EXPECT_TRUE(ran) << "the dialog did not open";
        EXPECT_EQ(TestParts(Access::RemoteConfig(*window_)).window, nullptr);
        EXPECT_EQ(protocol::EchoFlag.load(), 0);
        consoletest::Pump(20);
    }

    static void Click(wxButton* button)
    {
        ASSERT_TRUE(button->IsEnabled()) << button->GetLabel();
        wxCommandEvent e(wxEVT_BUTTON, button->GetId());
        e.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(e);
    }
    static bool Idle(CRemoteConfig& d)
    {
        return remoteconfig::BusyFlag.load() == 0 && TestParts(d).loadButton->IsEnabled() && TestParts(d).setButton->IsEnabled() &&
               TestParts(d).sendButton->IsEnabled();
    }
    static bool LogHas(CRemoteConfig& d, const char* text)
    {
        return TestParts(d).logEdit->GetValue().Contains(U(text));
    }
    // The commands the device received after the first `from`.
    Commands SentSince(size_t from) const
    {
        const Commands all = device_->Commands();
        return from < all.size() ? Commands(all.begin() + long(from), all.end()) : Commands{};
    }
    // Presses Set and waits until the write has ended.
    void Write(CRemoteConfig& d)
    {
        Click(TestParts(d).setButton);
        EXPECT_FALSE(TestParts(d).loadButton->IsEnabled());
        EXPECT_FALSE(TestParts(d).setButton->IsEnabled());
        ASSERT_TRUE(PumpUntil([&] { return Idle(d); }, 30000));
    }

    consoletest::ProgramWindow program_;
    console::CVeltrimDlg* window_ = nullptr;
    consoletest::RecordingBoxes boxes_;
    tessaly::fixtures::FastClock clock_;
    std::unique_ptr<sim::ConfigDevice> device_;
};

TEST_P(RemoteConfigWindow, LoadWriteSendAndSetTheClock)
{
    const Language& lang = GetParam();
    ASSERT_NO_FATAL_FAILURE(DeviceOnline());
    InDialog([&](CRemoteConfig& d) {
        // The dialog as it opens.
        EXPECT_EQ(TestParts(d).window->GetTitle(), U(lang.caption));
        ASSERT_EQ(TestParts(d).tabControl->GetPageCount(), 7u);
        EXPECT_EQ(TestParts(d).tabControl->GetPageText(3), U(lang.tab3));
        EXPECT_EQ(TestParts(d).loadButton->GetLabel(), U(lang.loadButton));
        EXPECT_EQ(TestParts(d).idEdit->GetValue(), "12345678");
        EXPECT_TRUE(TestParts(d).logEdit->IsEmpty());
        EXPECT_STREQ(ConfigTable[5].value, "");
        // The push buttons: red text on their own face.
        for (wxButton* button : {TestParts(d).loadButton, TestParts(d).setButton, TestParts(d).sendButton, TestParts(d).stopLoadButton, TestParts(d).clearLogButton}) {
            EXPECT_EQ(consoletest::ScreenColourAt(button, wxPoint(6, button->GetClientSize().y / 2)), "rgb(236, 233, 216)")
                << button->GetLabel();
            EXPECT_EQ(button->GetForegroundColour().GetAsString(wxC2S_CSS_SYNTAX), "rgb(220, 0, 0)");
        }

        // Load: both buttons off at once, the listing in all seven pages.
        Click(TestParts(d).loadButton);
        EXPECT_FALSE(TestParts(d).loadButton->IsEnabled());
        EXPECT_FALSE(TestParts(d).setButton->IsEnabled());
        ASSERT_TRUE(PumpUntil([&] { return LogHas(d, lang.loaded); }, 30000)) << TestParts(d).logEdit->GetValue();
        ASSERT_TRUE(PumpUntil([&] { return Idle(d); }, 5000));
        EXPECT_EQ(PageControl<wxTextCtrl>(Page::DtuBase, dtubase::IdMainAddressEdit)->GetValue(), "10.0.0.5");
        EXPECT_EQ(PageControl<wxTextCtrl>(Page::PhoneNum, phonenum::IdNumbers1Edit)->GetValue(), "13800000000");
        EXPECT_EQ(PageControl<wxTextCtrl>(Page::Modbus, modbus::IdAddressEdit)->GetValue(), "1");
        EXPECT_EQ(PageControl<wxTextCtrl>(Page::RtuSet, rtuset::IdAdminNumbersEdit)->GetValue(), "1");
        EXPECT_EQ(TestParts(remoteconfig::AdcPage).grid->GetItemText(2, 1), "1");
        EXPECT_EQ(TestParts(remoteconfig::IoInputPage).grid->GetItemText(1, 1).empty(), false);
        EXPECT_EQ(TestParts(remoteconfig::IoOutputPage).grid->GetItemText(1, 1).empty(), false);
        EXPECT_STREQ(ConfigTable[422].value, "1");
        const std::string tag = lang.name;
        EXPECT_FALSE(consoletest::SaveScreenshot(TestParts(d).window, "remoteconfig-digital-" + tag).empty());
        TestParts(d).tabControl->SetSelection(2);
        EXPECT_FALSE(consoletest::SaveScreenshot(TestParts(d).window, "remoteconfig-analog-" + tag).empty());
        TestParts(d).tabControl->SetSelection(5);
        EXPECT_FALSE(consoletest::SaveScreenshot(TestParts(d).window, "remoteconfig-centre-" + tag).empty());

        // Set right after the load: nothing differs, nothing is sent.
        size_t mark = device_->Commands().size();
        Write(d);
        EXPECT_EQ(SentSince(mark), Commands{});

        // Changes on several pages go out in the write order, each confirmed.
        PageControl<wxTextCtrl>(Page::DtuBase, dtubase::IdMainAddressEdit)->ChangeValue("192.168.1.9");
        PageControl<wxTextCtrl>(Page::PhoneNum, phonenum::IdNumbers1Edit)->ChangeValue("13912345678");
        TestParts(remoteconfig::AdcPage).grid->SetItemText(2, 1, "3");
        PageControl<wxTextCtrl>(Page::RtuSet, rtuset::IdAdminNumbersEdit)->ChangeValue("13800000009");
        PageControl<wxTextCtrl>(Page::Modbus, modbus::IdAddressEdit)->ChangeValue("18");
        mark = device_->Commands().size();
        Write(d);
        EXPECT_EQ(SentSince(mark), (Commands{"at+ipad=192.168.1.9\r\n", "at+phone1=13912345678\r",
                                             "AT+RTUADCDECIMAL1=3\r\n", "AT+RTUSETADMINNO=13800000009\r\n",
                                             "at+mbaddress=18\r\n"}));
        EXPECT_STREQ(ConfigTable[5].value, "192.168.1.9");
        EXPECT_STREQ(ConfigTable[84].value, "18");
        EXPECT_TRUE(LogHas(d, "at+ipad=192.168.1.9\r\n"));
        EXPECT_TRUE(LogHas(d, "OK"));

        // An "ERROR" stops the write there; the next Set starts over and skips what was confirmed.
        device_->Script("at+phone1=", sim::ConfigDevice::Answer::Error);
        PageControl<wxTextCtrl>(Page::DtuBase, dtubase::IdMainAddressEdit)->ChangeValue("192.168.1.10");
        PageControl<wxTextCtrl>(Page::PhoneNum, phonenum::IdNumbers1Edit)->ChangeValue("13900000001");
        PageControl<wxTextCtrl>(Page::Modbus, modbus::IdAddressEdit)->ChangeValue("19");
        mark = device_->Commands().size();
        Write(d);
        EXPECT_EQ(SentSince(mark), (Commands{"at+ipad=192.168.1.10\r\n", "at+phone1=13900000001\r"}));
        EXPECT_TRUE(LogHas(d, "ERROR"));
        EXPECT_STREQ(ConfigTable[90].value, "13912345678");
        device_->Script("at+phone1=", sim::ConfigDevice::Answer::Ok);
        mark = device_->Commands().size();
        Write(d);
        EXPECT_EQ(SentSince(mark), (Commands{"at+phone1=13900000001\r", "at+mbaddress=19\r\n"}));

        // A silent item times out; the table keeps its value.
        device_->Script("at+mbaddress=", sim::ConfigDevice::Answer::Silent);
        PageControl<wxTextCtrl>(Page::Modbus, modbus::IdAddressEdit)->ChangeValue("20");
        mark = device_->Commands().size();
        Write(d);
        EXPECT_EQ(SentSince(mark), Commands{"at+mbaddress=20\r\n"});
        EXPECT_STREQ(ConfigTable[84].value, "19");

        // A typed AT command and its answer in the log.
        TestParts(d).commandEdit->ChangeValue("at+ver");
        TestParts(d).newLineBox->SetValue(true);
        const wxString before = TestParts(d).logEdit->GetValue();
        mark = device_->Commands().size();
        Click(TestParts(d).sendButton);
        ASSERT_TRUE(PumpUntil([&] { return Idle(d); }, 30000));
        EXPECT_EQ(SentSince(mark), Commands{"at+ver\r\n"});
        EXPECT_TRUE(TestParts(d).logEdit->GetValue().Mid(before.size()).StartsWith(U(lang.sent) + "at+ver\r\n"))
            << TestParts(d).logEdit->GetValue().Mid(before.size());
        EXPECT_TRUE(TestParts(d).logEdit->GetValue().Mid(before.size()).Contains("OK"));

        // Set Time with the computer's time, then with a chosen date.
        auto& modbus = remoteconfig::ModbusPage;
        TestParts(d).tabControl->SetSelection(4);
        boxes_.boxes.clear();
        mark = device_->Commands().size();
        const std::time_t now = std::time(nullptr);
        Click(TestParts(modbus).setTimeButton);
        ASSERT_TRUE(PumpUntil([&] { return TestParts(modbus).setTimeButton->IsEnabled() && remoteconfig::BusyFlag == 0 &&
                                           !boxes_.boxes.empty(); },
                              30000));
        ASSERT_EQ(SentSince(mark).size(), 1u);
        const std::string clockCommand = SentSince(mark)[0];
        bool matches = false;
        for (std::time_t t = now - 1; t <= now + 2 && !matches; ++t) {
            std::tm local{};
            localtime_r(&t, &local);
            char expected[64];
            std::snprintf(expected, sizeof expected, "AT+EXCCLK=\"%d/%02d/%02d,%02d:%02d:%02d\",%d\r",
                          local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, local.tm_wday);
            matches = clockCommand == expected;
        }
        EXPECT_TRUE(matches) << clockCommand;
        EXPECT_EQ(boxes_.boxes.back().text, U(lang.rtcSuccess));

        TestParts(modbus).clockSourceCombo->SetSelection(1);
        modbus.OnSelchangeRtcMode();
        TestParts(modbus).datePicker->SetValue(wxDateTime(15, wxDateTime::Jan, 2024));
        TestParts(modbus).timePicker->SetTime(12, 30, 45);
        boxes_.boxes.clear();
        mark = device_->Commands().size();
        Click(TestParts(modbus).setTimeButton);
        ASSERT_TRUE(PumpUntil([&] { return TestParts(modbus).setTimeButton->IsEnabled() && remoteconfig::BusyFlag == 0 &&
                                           !boxes_.boxes.empty(); },
                              30000));
        EXPECT_EQ(SentSince(mark), Commands{"AT+EXCCLK=\"2024/01/15,12:30:45\",1\r"});
        EXPECT_FALSE(consoletest::SaveScreenshot(TestParts(d).window, "remoteconfig-clock-" + tag).empty());
    });
}

TEST_P(RemoteConfigWindow, CloseRefusedWhileLoadingAndEachOpeningStartsEmpty)
{
    const Language& lang = GetParam();
    ASSERT_NO_FATAL_FAILURE(DeviceOnline());
    // A first opening loads the whole listing.
    InDialog([&](CRemoteConfig& d) {
        Click(TestParts(d).loadButton);
        ASSERT_TRUE(PumpUntil([&] { return LogHas(d, lang.loaded) && Idle(d); }, 30000));
        EXPECT_EQ(PageControl<wxTextCtrl>(Page::DtuBase, dtubase::IdMainAddressEdit)->GetValue(), "10.0.0.5");
    });

    // The next opening: an empty table, empty pages and log; the device keeps its listing
    // back, so the load waits; the dialog refuses to close until Stop Load ends it.
    device_->Script("at+show\r\n", sim::ConfigDevice::Answer::Silent);
    InDialog([&](CRemoteConfig& d) {
        EXPECT_STREQ(ConfigTable[5].value, "");
        EXPECT_TRUE(PageControl<wxTextCtrl>(Page::DtuBase, dtubase::IdMainAddressEdit)->IsEmpty());
        EXPECT_TRUE(TestParts(d).logEdit->IsEmpty());
        Click(TestParts(d).loadButton);
        EXPECT_FALSE(TestParts(d).loadButton->IsEnabled());
        boxes_.boxes.clear();
        // Enter and Escape neither load again nor close (nor ask to).
        for (int key : {WXK_RETURN, WXK_ESCAPE}) {
            wxKeyEvent e(wxEVT_CHAR_HOOK);
            e.m_keyCode = key;
            e.SetEventObject(TestParts(d).commandEdit);
            TestParts(d).commandEdit->GetEventHandler()->ProcessEvent(e);
        }
        consoletest::Pump(200);
        ASSERT_NE(TestParts(d).window, nullptr);
        EXPECT_TRUE(TestParts(d).window->IsModal());
        EXPECT_TRUE(boxes_.boxes.empty());
        d.OnClose();
        ASSERT_EQ(boxes_.boxes.size(), 1u);
        EXPECT_EQ(boxes_.boxes[0].text, U(lang.closeRefusal));
        EXPECT_TRUE(TestParts(d).window->IsModal());
        d.OnStopLoad();
        ASSERT_TRUE(PumpUntil([&] { return Idle(d); }, 2000));
        EXPECT_FALSE(LogHas(d, lang.loaded));

        // The log restarts with the text that makes it reach 30000 bytes; an echo aimed at
        // an earlier opening is dropped.
        d.OnClearLog();
        d.ApplyConfigLog(std::string(29990, 'a'), d.Opening());
        EXPECT_EQ(d.LogText().size(), 29990u);
        d.ApplyConfigLog("0123456789", d.Opening());
        EXPECT_EQ(d.LogText(), "0123456789");
        EXPECT_EQ(TestParts(d).logEdit->GetValue(), "0123456789");
        d.ApplyConfigLog("stale", d.Opening() - 2);
        EXPECT_EQ(d.LogText(), "0123456789");
    });
    const Commands all = device_->Commands();
    EXPECT_EQ(std::count(all.begin(), all.end(), "at+show\r\n"), 2);
}

// A Load that fails to parse, and answers that only look like "OK": the table and the pages
// stay what the device last confirmed, so a Set never writes values the device did not give.
TEST_P(RemoteConfigWindow, OnlyWholeListingsAndTheDevicesOwnAnswersCount)
{
    const Language& lang = GetParam();
    ASSERT_NO_FATAL_FAILURE(DeviceOnline());
    // The device echoes every command, and its pauses keep step with the dialog's waits.
    device_->SetClock(&clock_);
    device_->SetEcho(true);
    InDialog([&](CRemoteConfig& d) {
        Click(TestParts(d).loadButton);
        ASSERT_TRUE(PumpUntil([&] { return LogHas(d, lang.loaded) && Idle(d); }, 30000)) << TestParts(d).logEdit->GetValue();
        std::vector<ConfigItem> loaded(ConfigTable, ConfigTable + kConfigItemCount);
        const auto tableIsLoaded = [&] {
            for (int i = 0; i < kConfigItemCount; ++i) {
                const ConfigItem& was = loaded[size_t(i)];
                const ConfigItem& is = ConfigTable[i];
                if (std::strcmp(was.name, is.name) != 0 || std::strcmp(was.value, is.value) != 0 ||
                    was.number != is.number || was.present != is.present)
                    return false;
            }
            return true;
        };

        // A listing that changes the centre and a phone number, then holds a value of 351
        // bytes: "Loading Failed", and table and pages are as the good load left them.
        device_->SetListing(PageListing({{5, "10.9.9.9"}, {90, "13999999999"}, {300, std::string(351, 'v')}}));
        d.OnClearLog();
        Click(TestParts(d).loadButton);
        ASSERT_TRUE(PumpUntil([&] { return LogHas(d, lang.loadFailed) && Idle(d); }, 30000))
            << TestParts(d).logEdit->GetValue();
        EXPECT_FALSE(LogHas(d, lang.loaded));
        EXPECT_TRUE(tableIsLoaded());
        EXPECT_EQ(PageControl<wxTextCtrl>(Page::DtuBase, dtubase::IdMainAddressEdit)->GetValue(), "10.0.0.5");
        EXPECT_EQ(PageControl<wxTextCtrl>(Page::PhoneNum, phonenum::IdNumbers1Edit)->GetValue(), "13800000000");
        EXPECT_EQ(PageControl<wxTextCtrl>(Page::RtuSet, rtuset::IdAdminNumbersEdit)->GetValue(), "1");
        size_t mark = device_->Commands().size();
        Write(d);
        EXPECT_EQ(SentSince(mark), Commands{});

        // A write whose echo holds "OK" and whose answer is "ERROR" 1.5 s later failed: the
        // log shows the device's ERROR, the table keeps its value, the next Set sends it again.
        device_->Script("AT+RTUCOUNTERLRMTXT=", sim::ConfigDevice::Answer::Error, 1500);
        PageControl<wxTextCtrl>(Page::RtuSet, rtuset::IdAlarmTextEdit)->ChangeValue("TANK OK");
        mark = device_->Commands().size();
        d.OnClearLog();
        Write(d);
        EXPECT_EQ(SentSince(mark), Commands{"AT+RTUCOUNTERLRMTXT=TANK OK\r\n"});
        ASSERT_TRUE(PumpUntil([&] { return LogHas(d, "ERROR"); }, 5000)) << TestParts(d).logEdit->GetValue();
        EXPECT_STREQ(ConfigTable[395].value, "1");
        device_->Script("AT+RTUCOUNTERLRMTXT=", sim::ConfigDevice::Answer::Ok, 1500);
        mark = device_->Commands().size();
        Write(d);
        EXPECT_EQ(SentSince(mark), Commands{"AT+RTUCOUNTERLRMTXT=TANK OK\r\n"});
        EXPECT_STREQ(ConfigTable[395].value, "TANK OK");

        // A listing whose alarm text holds "TANK OK", sent in two parts 1.5 s apart: the load
        // waits for the device's own "OK" and every page shows the second part too.
        const std::string listing = PageListing({{138, "TANK OK"}});
        const std::string tankLine = sim::ListingLine(ConfigItemLabel(138), "TANK OK");
        device_->SetListing(listing);
        device_->SetListingPause(listing.find(tankLine) + tankLine.size(), 1500);
        d.OnClearLog();
        Click(TestParts(d).loadButton);
        ASSERT_TRUE(PumpUntil([&] { return LogHas(d, lang.loaded) && Idle(d); }, 30000))
            << TestParts(d).logEdit->GetValue();
        std::strcpy(loaded[138].value, "TANK OK");
        for (int item = 0; item < kConfigItemCount; ++item)
            EXPECT_STREQ(ConfigTable[item].value, loaded[size_t(item)].value) << "item " << item;
        EXPECT_EQ(TestParts(remoteconfig::IoInputPage).grid->GetItemText(6, 1), "TANK OK");
        EXPECT_EQ(PageControl<wxTextCtrl>(Page::RtuSet, rtuset::IdAlarmTextEdit)->GetValue(), "1");
        EXPECT_EQ(PageControl<wxTextCtrl>(Page::RtuSet, rtuset::IdRepeatIntervalEdit)->GetValue(), "1");
        EXPECT_EQ(TestParts(remoteconfig::AdcPage).grid->GetItemText(2, 1), "1");
        mark = device_->Commands().size();
        Write(d);
        EXPECT_EQ(SentSince(mark), Commands{});
    });
}

TEST_P(RemoteConfigWindow, LogTakesOnlyTheDeviceItsIdNamesAndAppendsEachText)
{
    ASSERT_NO_FATAL_FAILURE(DeviceOnline());
    constexpr uint32_t kOtherKey = 0x23456789;   // device number 23456789
    sim::DeviceSim other(kOtherKey, "13900139000");
    ASSERT_TRUE(other.Connect(static_cast<uint16_t>(program_.port)) && other.Register());
    auto* display = static_cast<protocol::IDisplay*>(window_);
    // The device's text has reached its reply buffer, and every display call made before
    // it has been carried out (a main-log line made after it has).
    int marks = 0;
    const auto handled = [&](uint32_t key, const std::string& text) {
        std::string reply;
        if (!PumpUntil([&] { return protocol::CopyReply(key, reply) && reply.find(text) != std::string::npos; }, 5000))
            return false;
        const std::string mark = "mark " + std::to_string(++marks);
        display->AddLog(mark);
        return PumpUntil([&] { return Access::ShownLog(*window_).Contains(mark); }, 5000);
    };
    const auto shownWhole = [](CRemoteConfig& d) { return TestParts(d).logEdit->GetValue() == platform::ui::FromGbk(d.LogText()); };

    InDialog([&](CRemoteConfig& d) {
        // Another device's AT answer is its reply text only; the dialog's own device's
        // answer is echoed into the log.
        ASSERT_TRUE(other.SendFrame(0x50, 0x20, sim::Bytes{'F', 'O', 'R', 'E', 'I', 'G', 'N', '\r', '\n'}));
        ASSERT_TRUE(handled(kOtherKey, "FOREIGN"));
        ASSERT_TRUE(device_->Sim().SendFrame(0x50, 0x20, sim::Bytes{'O', 'W', 'N', '\r', '\n'}));
        ASSERT_TRUE(handled(sim::KeyFromDeviceNumber(12345678), "OWN"));
        EXPECT_EQ(d.LogText(), "OWN\r\n");
        EXPECT_TRUE(shownWhole(d));

        // Each text is appended to what the edit shows, which is not rewritten; a
        // double-byte character cut between two texts shows once its second byte came.
        TestParts(d).logEdit->ChangeValue("shown ");
        d.ApplyConfigLog("line\r\n", d.Opening());
        EXPECT_EQ(TestParts(d).logEdit->GetValue(), "shown line\r\n");
        d.OnClearLog();
        const std::string zhLine = platform::Utf8ToGbk("参数\r\n");
        d.ApplyConfigLog("A" + zhLine.substr(0, 3), d.Opening());
        EXPECT_EQ(TestParts(d).logEdit->GetValue(), U("A参"));
        d.ApplyConfigLog(zhLine.substr(3), d.Opening());
        EXPECT_TRUE(shownWhole(d)) << TestParts(d).logEdit->GetValue();
        EXPECT_EQ(TestParts(d).logEdit->GetValue(), U("A参数\r\n"));

        // Up to the limit the log grows; the text that makes it reach 30000 bytes starts
        // it afresh, and the next one is appended to that.
        d.OnClearLog();
        const std::string line = std::string(98, 'x') + "\r\n";
        for (int i = 0; i < 299; ++i)
            d.ApplyConfigLog(line, d.Opening());
        d.ApplyConfigLog(std::string(89, 'y') + "\r\n", d.Opening());
        EXPECT_EQ(d.LogText().size(), 29991u);
        EXPECT_TRUE(shownWhole(d));
        d.ApplyConfigLog("restart\r\n", d.Opening());
        EXPECT_EQ(d.LogText(), "restart\r\n");
        EXPECT_EQ(TestParts(d).logEdit->GetValue(), "restart\r\n");
        d.ApplyConfigLog("next\r\n", d.Opening());
        EXPECT_EQ(TestParts(d).logEdit->GetValue(), "restart\r\nnext\r\n");
    });

    // An opening whose ID text names no device takes no device's answers, though the key
    // of the earlier opening is still the dialog's.
    CRemoteConfig& d = Access::RemoteConfig(*window_);
    d.SetDeviceId("1234567");
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(TestParts(d).deviceKey, sim::KeyFromDeviceNumber(12345678));
    bool ran = false;
    wxTheApp->CallAfter([&] {
        ran = true;
        EXPECT_EQ(TestParts(d).idEdit->GetValue(), "1234567");
        EXPECT_TRUE(device_->Sim().SendFrame(0x50, 0x20, sim::Bytes{'S', 'T', 'A', 'L', 'E', '\r', '\n'}));
        EXPECT_TRUE(handled(sim::KeyFromDeviceNumber(12345678), "STALE"));
        EXPECT_TRUE(d.LogText().empty()) << d.LogText();
        d.OnClose();
    });
    protocol::EchoFlag = 1;
    d.DoModal(window_);
    protocol::EchoFlag = 0;
    EXPECT_TRUE(ran);
}

// The clock's result box belongs to no window: while it is shown the dialog takes real input,
// the clock command waits for it (busy, Set Time off) and goes on once the operator clicks
// its OK. A box still shown when the dialog ends goes with it, and the opening's threads end.
TEST_P(RemoteConfigWindow, TheDialogTakesInputWhileAClockBoxIsShown)
{
    const Language& lang = GetParam();
    ASSERT_NO_FATAL_FAILURE(DeviceOnline());
    platform::ui::SetMessageBoxPresenter(nullptr);   // real boxes from here on
    auto& modbus = remoteconfig::ModbusPage;
    const auto clockBox = [&]() -> wxDialog* {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* box = dynamic_cast<wxDialog*>(w);
                box && box != TestParts(Access::RemoteConfig(*window_)).window && box->IsShown() && box->GetTitle() == U(lang.rtcCaption))
                return box;
        return nullptr;
    };
    // A box run modally (the toolkit's own message dialog) would hold the test in its loop:
    // a source of the toolkit's main loop answers it after a while, and the test fails
    // instead of hanging.
    struct Unblock {
        bool modalBox = false;
    } unblock;
    const guint unblockSource = g_timeout_add(
        10000,
        [](gpointer data) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w; w = w->next)
                if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
                    static_cast<Unblock*>(data)->modalBox = true;
                    gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
                }
            g_list_free(windows);
            return G_SOURCE_CONTINUE;
        },
        &unblock);
    InDialog([&](CRemoteConfig& d) {
        TestParts(d).tabControl->SetSelection(4);
        Click(TestParts(modbus).setTimeButton);
        wxDialog* box = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (box = clockBox()) != nullptr; }, 30000));
        bool saysSuccess = false;
        for (wxWindow* child : box->GetChildren())
            if (auto* label = dynamic_cast<wxStaticText*>(child))
                saysSuccess = saysSuccess || label->GetLabel() == U(lang.rtcSuccess);
        EXPECT_TRUE(saysSuccess);
        consoletest::Pump(300);
        EXPECT_GT(remoteconfig::BusyFlag.load(), 0);
        EXPECT_FALSE(TestParts(modbus).setTimeButton->IsEnabled());

        // Typed into the dialog with the box on the screen.
        TestParts(d).commandEdit->ChangeValue("");
        consoletest::TypeInto(TestParts(d).commandEdit, "at+ver");
        EXPECT_EQ(TestParts(d).commandEdit->GetValue(), "at+ver");
        EXPECT_EQ(clockBox(), box);

        // Its OK ends the clock command.
        consoletest::ClickOn(box->FindWindow(wxID_OK));
        EXPECT_TRUE(PumpUntil([&] {
            return clockBox() == nullptr && remoteconfig::BusyFlag.load() == 0 && TestParts(modbus).setTimeButton->IsEnabled();
        }, 5000));
    });

    bool shown = false, ran = false;
    wxTheApp->CallAfter([&] {
        CRemoteConfig& d = Access::RemoteConfig(*window_);
        if (!TestParts(d).window)
            return;
        ran = true;
        TestParts(d).tabControl->SetSelection(4);
        Click(TestParts(modbus).setTimeButton);
        shown = PumpUntil([&] { return clockBox() != nullptr; }, 30000);
        TestParts(d).window->EndModal(wxID_CANCEL);
    });
    Command(console::IdRemoteConfig);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(shown);
    EXPECT_EQ(TestParts(Access::RemoteConfig(*window_)).window, nullptr);
    EXPECT_EQ(remoteconfig::BusyFlag.load(), 0);
    EXPECT_TRUE(PumpUntil([&] { return clockBox() == nullptr; }, 2000));
    EXPECT_FALSE(unblock.modalBox) << "the clock's box ran modally";
    g_source_remove(unblockSource);
    platform::ui::SetMessageBoxPresenter(&boxes_);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, RemoteConfigWindow, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
