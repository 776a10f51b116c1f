// The seven configuration pages under Xvfb: created from their templates in both languages,
// filled from a parsed device listing, edited with real mouse and keyboard input, read back;
// the clock page's display, clock-source switch and Set Time.
#include "ConfigAccess.h"
#include "WxTest.h"

#include "configcmd/DTU.h"
#include "platform/sys/Clock.h"
#include "protocol/Text.h"
#include "remoteconfig/ConfigPages.h"
#include "remoteconfig/RemoteConfig.h"
#include "remoteconfig/ids/DtuBaseIds.h"
#include "remoteconfig/ids/ModbusIds.h"
#include "remoteconfig/ids/PhoneNumIds.h"
#include "remoteconfig/ids/RtuSetIds.h"
#include "platform/ui/UiThread.h"
#include "tests/sim/ConfigDevice.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <wx/datectrl.h>
#include <wx/dcclient.h>
#include <wx/stattext.h>
#include <wx/statbox.h>
#include <wx/timectrl.h>
#include <wx/uiaction.h>

using namespace remoteconfig;
namespace dtubase = ids::dtubase;
namespace modbus = ids::modbus;
namespace phonenum = ids::phonenum;
namespace rtuset = ids::rtuset;

namespace {

// The test's literals are UTF-8, so they are converted explicitly; the Chinese texts then compare
// correctly whatever locale the run has.
wxString U(const char* utf8) { return wxString::FromUTF8(utf8); }

// A device's values: realistic ones where the pages show them, "0" elsewhere; item 318 is
// left out of the listing (its value becomes "No Exist").
std::map<int, std::string> DeviceValues()
{
    // Three passes whose order matters: every labelled item gets "0", the listed ones are
    // overwritten, and 318 is taken out last because the first pass puts it in. Item 99, for
    // example, is not in the list and stays "0", which the input grid shows as "Disable" for
    // channel 2.
    std::map<int, std::string> v;
    for (int item = 0; item < kLabelledItemCount; ++item)
        v[item] = "0";
    const std::pair<int, const char*> set[] = {
        {4, "2"},          {5, "192.168.1.10"}, {10, "5001"},  {15, "10.0.0.2"}, {16, "6000"},
        {316, "10"},       {317, "11"},         {319, "10"},  {320, "11"},         {90, "13800000001,13800000002"}, {94, "1"},
        {95, "2"},         {98, "1"},           {106, "2"},    {130, "4"},       {138, "Door open"},
        {146, "13900000000"}, {329, "3"},       {337, "100"},  {154, "1"},       {162, "5"},
        {178, "25"},       {158, "1"},          {166, "1"},    {198, "1"},       {202, "1"},
        {210, "2"},        {218, "100.5"},      {234, "1"},    {290, "3"},       {298, "High"},
        {361, "1"},        {369, "2"},          {266, "10"},   {83, "1"},        {84, "1"},
        {314, "2"},        {393, "1"},          {419, "2"},    {418, "1000"},    {394, "1"},
        {395, "Counter alarm"}, {397, "5000"},  {399, "60"},   {420, "2"},       {421, "30"},
        {422, "3"},        {315, "13700000000"},
    };
    for (const auto& [item, value] : set)
        v[item] = value;
    v.erase(318);
    return v;
}

// The listing as the device prints it (with the unit characters the parser drops).
std::string DeviceListing()
{
    // The map hands out its items in ascending number, so the lines come in item order. Each value
    // is padded with as many 's' characters as the parser will cut off: with a drop count of 2,
    // "100" would be printed as "100ss" and parsed back to "100".
    std::string text;
    for (const auto& [item, value] : DeviceValues())
        text += tessaly::sim::ListingLine(ConfigItemLabel(item), value + std::string(size_t(ListingDropCount(item)), 's'));
    return text;
}

// Fixture for the page tests. The page objects are global and outlive a test's frame, so a test
// opens the pages, works on their windows and closes the frame before it opens them again in the
// other language. The helpers send real input and then run the event loop, because a click or key
// has no effect on the controls until its event has been handled.
class ConfigPagesTest : public testing::Test {
protected:
    void SetUp() override { protocol::LanguageFlag.store(1); }
    void TearDown() override
    {
        // A test that closes its frame itself sets the pointer to nullptr, otherwise the same
        // frame would be closed here a second time. The language flag is global, so it goes back
        // to 1 (Chinese) for whatever test runs next.
        wxtest::CloseFrame(frame);
        protocol::LanguageFlag.store(1);
    }

    // A frame with every page's window in it, showing `shown` alone.
    void OpenPages(bool chinese, Page shown = Page::IoInput)
    {
        // The flag has to be set before the pages are created, because they take their texts and
        // lists in the language in force at that moment. This is why the bilingual tests rebuild
        // the frame for each language instead of switching an open one.
        protocol::LanguageFlag.store(chinese ? 1 : 0);
        frame = wxtest::NewFrame("pages", wxSize(900, 820));
        host = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), frame->GetClientSize());
        ASSERT_TRUE(CreateConfigPages(host));
        Show(shown);
    }
    void Show(Page shown)
    {
        // The pages share one host panel, so showing one means hiding the others; a page left
        // visible could cover the wanted one and take its mouse clicks. The pump afterwards lets
        // layout and painting happen before a click or a screenshot relies on them.
        for (Page p : PageCreationOrder())
            PageObject(p).Window()->Show(p == shown);
        host->Layout();
        wxtest::Pump(80);
    }
    template <class W>
    W* Ctl(Page page, int id)
    {
        // The cast gives nullptr both for an unknown id and for a control of another class. The
        // check is an EXPECT because googletest's ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        auto* w = dynamic_cast<W*>(PageObject(page).Control(id));
        EXPECT_NE(w, nullptr) << "control " << id;
        return w;
    }
    wxString Label(Page page, int id) { return PageObject(page).Control(id)->GetLabel(); }

    bool Parse(ConfigItem* table)
    {
        // Reset first, since the tests' tables are static and the listing leaves out item 318:
        // what the table held for it before must not pass for a parsed value.
        ResetConfigTable(table);
        const std::string listing = DeviceListing();
        return CDTU::ParseConfigListing(listing.c_str(), table);
    }

    wxPoint CellPoint(CListCtrlEx* grid, int row, int column)
    {
        // Scrolling comes before measuring, as it moves the cell's rectangle. The result is the
        // cell's centre in the grid's own coordinates, ready for a click on the grid.
        grid->MakeCellVisible(row, column);
        wxtest::Pump(40);
        wxRect r;
        EXPECT_TRUE(grid->GetSubItemRect(row, column, r));
        return wxPoint(r.x + r.width / 2, r.y + r.height / 2);
    }
    void Key(int key, int modifiers = wxMOD_NONE)
    {
        // The simulated key goes to whichever window has the keyboard focus, not to a control
        // given here. A test therefore waits for the editor to open, or to have the focus, before
        // it sends keys.
        wxUIActionSimulator sim;
        sim.Char(key, modifiers);
        wxtest::Pump(120);
    }
    void Type(const char* text)
    {
        wxUIActionSimulator sim;
        sim.Text(text);
        wxtest::Pump(150);
    }
    // Ends an edit with a real click outside the grid.
    void ClickElsewhere() { wxtest::Click(host, wxPoint(host->GetClientSize().x - 10, host->GetClientSize().y - 10)); }

    // Null while no frame is open. The host panel is the frame's child and is destroyed with it,
    // so host is usable only between OpenPages and the closing of the frame.
    wxFrame* frame = nullptr;
    wxPanel* host = nullptr;
};

} // namespace

// Checks the pages as created, before any fill. Grid rows come in equal blocks, one per channel,
// with the title in a block's first row, so a row number is channel index times block size plus an
// offset.
TEST_F(ConfigPagesTest, EveryPageInBothLanguagesWithItsTextsAndLists)
{
    for (bool zh : {true, false}) {
        SCOPED_TRACE(zh ? "Chinese" : "English");
        OpenPages(zh);
        auto pick = [zh](const char* c, const char* e) { return U(zh ? c : e); };

        // The grids: headings, block titles, labels, colours.
        CListCtrlEx* in = TestParts(IoInputPage).grid;
        ASSERT_NE(in, nullptr);
        // Eight channels of 8 rows. Channel 2's title is at row 1 * 8 = 8, and row 4 is the fifth
        // row of channel 1's block.
        EXPECT_EQ(in->GetItemCount(), 64);
        EXPECT_EQ(in->GetColLabelValue(0), pick("配置项", "Configuration Item"));
        EXPECT_EQ(in->GetColLabelValue(1), pick("配置值", "Configuration Value"));
        EXPECT_EQ(in->GetColSize(0), 220);
        EXPECT_EQ(in->GetColSize(1), 160);
        EXPECT_EQ(in->GetItemText(8, 0), pick("数字通道2功能设置", "Digital channel 2 Settings"));
        EXPECT_EQ(in->GetItemText(4, 0), pick("采集间隔(单位10毫秒.如果为0表示不采集):", "Acquisition interval(10mS):"));
        EXPECT_EQ(in->GetItemText(1, 1), "");   // value cells start empty
        EXPECT_TRUE(in->IsCellReadOnly(8, 1));
        EXPECT_EQ(in->Model().CellColours(8, 0, 0, 0), std::make_pair(controls::Rgb(0, 0, 0), controls::Rgb(255, 255, 255)));
        EXPECT_EQ(in->Model().CellColours(3, 0, 0, 0).first, controls::Rgb(240, 240, 240));
        CListCtrlEx* out = TestParts(IoOutputPage).grid;
        ASSERT_NE(out, nullptr);
        // Eight blocks of 7 rows, four optocouplers and then the relays: 3 * 7 = 21 is optocoupler
        // 4's title and 4 * 7 = 28 is relay 1's. Offset 4 is editable in an optocoupler's block
        // (21 + 4 = 25) but a read-only expansion row in a relay's (28 + 4 = 32).
        EXPECT_EQ(out->GetItemCount(), 56);
        EXPECT_EQ(out->GetItemText(21, 0), pick("光耦4功能设置", "Optocoupler 4 Settings"));
        EXPECT_EQ(out->GetItemText(28, 0), pick("继电器1功能设置", "Relay 1 Settings"));
        EXPECT_EQ(out->GetItemText(32, 0), pick("待扩展", "Expansion"));
        EXPECT_TRUE(out->IsCellReadOnly(32, 1));
        EXPECT_TRUE(out->IsCellReadOnly(33, 1));
        EXPECT_FALSE(out->IsCellReadOnly(25, 1));
        EXPECT_EQ(out->GetItemText(34, 0), pick("默认输出状态:", "Default output state:"));
        CListCtrlEx* adc = TestParts(AdcPage).grid;
        ASSERT_NE(adc, nullptr);
        // Eight channels of 16 rows, so channel 8's title is at 7 * 16 = 112.
        EXPECT_EQ(adc->GetItemCount(), 128);
        EXPECT_EQ(adc->GetItemText(112, 0), pick("模拟通道8设置", "Analog channel 8 Settings"));
        EXPECT_EQ(adc->GetItemText(12, 0), pick("采集间隔（100mS）:", "Acquisition interval（100mS）:"));

        // The other pages: labels and lists.
        EXPECT_EQ(Label(Page::RtuSet, rtuset::IdCounterGroup), pick("计数器设置（计数器与数字通道1不能同时工作）",
                                                   "Counter Setting (counter and digital channel 1 can't work together at the same time)"));
        EXPECT_EQ(Label(Page::RtuSet, rtuset::IdAdminNumbersLabel), pick("管理员号码（最多20个号码，用逗号隔开）：",
                                                   "Alarm administrator number(less than 20 group,comma-separated):"));
        auto* upload = Ctl<wxComboBox>(Page::RtuSet, rtuset::IdUploadStyleCombo);
        ASSERT_EQ(upload->GetCount(), 3u);
        EXPECT_EQ(upload->GetString(2), pick("协议与短信", "Protocol and SMS"));
        // A combo that shows a device value has no selection until a load fills it. The clock
        // source, checked below, is a choice made on the page itself and starts at entry 0, system
        // time, which is also why the weekday combo starts hidden.
        EXPECT_EQ(upload->GetSelection(), wxNOT_FOUND);
        EXPECT_EQ(Label(Page::Modbus, modbus::IdSetTime), pick("设置", "Set Time"));
        EXPECT_EQ(Label(Page::Modbus, modbus::IdAddressLabel), pick("MODBUS 从设备地址<1-247>：", "MODBUS address<1-247>:"));
        auto* weekday = Ctl<wxComboBox>(Page::Modbus, modbus::IdWeekdayCombo);
        ASSERT_EQ(weekday->GetCount(), 7u);
        EXPECT_EQ(weekday->GetString(0), pick("星期日", "Sunday"));
        EXPECT_FALSE(weekday->IsShown());
        EXPECT_EQ(Ctl<wxComboBox>(Page::Modbus, modbus::IdClockSourceCombo)->GetSelection(), 0);
        EXPECT_EQ(Ctl<wxComboBox>(Page::Modbus, modbus::IdModbusModeCombo)->GetSelection(), wxNOT_FOUND);
        EXPECT_EQ(Ctl<wxComboBox>(Page::Modbus, modbus::IdRtuModeCombo)->GetString(2), pick("RTU功能不启用", "Disable RTU Function"));
        EXPECT_EQ(Label(Page::DtuBase, dtubase::IdCentre4Label), pick("中心(4)地址 + 端口：", "4nd Center Addr+Port:"));
        auto* count = Ctl<wxComboBox>(Page::DtuBase, dtubase::IdCentreCountCombo);
        ASSERT_EQ(count->GetCount(), 6u);
        // The list does not run in numeric order from 0: "0" is its last entry. An entry's index
        // is therefore not its value here, and the fill test compares this combo by its text.
        EXPECT_EQ(count->GetString(5), "0");
        EXPECT_EQ(Ctl<wxComboBox>(Page::DtuBase, dtubase::IdCentre5SocketCombo)->GetString(1), pick("扩展RTU", "Extend RTU"));
        EXPECT_EQ(Label(Page::PhoneNum, phonenum::IdNumbersGroup), pick("短信发送号码配置(每组最多有5个号码，号码之间用逗号隔开)",
                                                     "SMS Sending Number Setting(5 Number per group,divided by',')"));
        EXPECT_EQ(Ctl<wxComboBox>(Page::PhoneNum, phonenum::IdUploadStyleCombo)->GetString(2), pick("主网络备短信", "Main Network SMS backup"));

        for (Page p : PageCreationOrder()) {
            Show(p);
            wxtest::Screenshot(host, "remoteconfig-" + std::to_string(PageTemplate(p)) + (zh ? "-zh" : "-en"));
        }
        // The next pass creates the same page objects' windows again, so this frame has to be gone
        // first.
        wxtest::CloseFrame(frame);
        frame = nullptr;
    }
}

// Goes the whole way round: listing to table, table to controls, controls back to write entries.
// The table stays the reference for the read-back, so it must be the one the pages were filled
// from.
TEST_F(ConfigPagesTest, FillFromAParsedListingShowsTheValuesAndReadsBackUnchanged)
{
    static ConfigItem table[kConfigItemCount];
    ASSERT_TRUE(Parse(table));
    ASSERT_STREQ(table[318].value, kConfigNoExist);
    // The cell cannot show this byte faithfully, so comparing the shown text with the stored bytes
    // would make an untouched cell look edited. Item 146 must nevertheless be missing from the
    // differing items below, and must be written once its cell has really been changed.
    std::snprintf(table[146].value, sizeof table[146].value, "%s", "139\xff");   // a byte that is no GBK
    for (bool zh : {true, false}) {
        SCOPED_TRACE(zh ? "Chinese" : "English");
        OpenPages(zh);
        auto pick = [zh](const char* c, const char* e) { return U(zh ? c : e); };
        FillConfigPages(table);

        // The table holds the device's codes and the grid shows their texts: item 98 is "1" and
        // appears as "Enable" in row 1, while item 99 is "0" and appears as "Disable" in row 9,
        // the same offset one block further on.
        EXPECT_EQ(TestParts(IoInputPage).grid->GetItemText(1, 1), pick("开启", "Enable"));
        EXPECT_EQ(TestParts(IoInputPage).grid->GetItemText(9, 1), pick("关闭", "Disable"));
        EXPECT_EQ(TestParts(IoInputPage).grid->GetItemText(2, 1), pick("1-低电平与0-高电平", "1-Low level and 0-High level"));
        EXPECT_EQ(TestParts(IoInputPage).grid->GetItemText(3, 1), pick("查询、报警与主动上报", "Query、Alarm And Report"));
        EXPECT_EQ(TestParts(IoInputPage).grid->GetItemText(4, 1), "100");
        EXPECT_EQ(TestParts(IoInputPage).grid->GetItemText(5, 1), pick("双沿报警", "Both edge alarm"));
        EXPECT_EQ(TestParts(IoInputPage).grid->GetItemText(6, 1), "Door open");
        EXPECT_EQ(TestParts(IoInputPage).grid->GetItemText(0, 1), "");   // title rows untouched
        EXPECT_EQ(TestParts(IoOutputPage).grid->GetItemText(2, 1), pick("方波", "Square wave"));
        EXPECT_EQ(TestParts(IoOutputPage).grid->GetItemText(4, 1), "25");
        EXPECT_EQ(TestParts(IoOutputPage).grid->GetItemText(6, 1), pick("低电平", "Low level"));
        EXPECT_EQ(TestParts(IoOutputPage).grid->GetItemText(30, 1), pick("吸合", "Connect"));
        EXPECT_EQ(TestParts(IoOutputPage).grid->GetItemText(32, 1), "");  // expansion rows untouched
        EXPECT_EQ(TestParts(IoOutputPage).grid->GetItemText(34, 1), pick("吸合", "Connect"));
        EXPECT_EQ(TestParts(AdcPage).grid->GetItemText(7, 1), "0-20mA");
        EXPECT_EQ(TestParts(AdcPage).grid->GetItemText(3, 1), "100.5");
        EXPECT_EQ(TestParts(AdcPage).grid->GetItemText(13, 1),
                  pick("下限与上限之外报警", "Not Between lower limit and higher limit Alarm"));
        EXPECT_EQ(TestParts(AdcPage).grid->GetItemText(11, 1), pick("查询与主动上报", "Query And Report"));
        EXPECT_EQ(Ctl<wxComboBox>(Page::DtuBase, dtubase::IdCentreCountCombo)->GetValue(), "2");
        EXPECT_EQ(Ctl<wxTextCtrl>(Page::DtuBase, dtubase::IdMainAddressEdit)->GetValue(), "192.168.1.10");
        EXPECT_EQ(Ctl<wxTextCtrl>(Page::DtuBase, dtubase::IdBackupPortEdit)->GetValue(), "6000");
        // The sockets store 10 and 11 for entries 0 and 1. Item 316 is "10" and selects entry 0,
        // item 317 is "11" and selects entry 1.
        EXPECT_EQ(Ctl<wxComboBox>(Page::DtuBase, dtubase::IdMainSocketCombo)->GetSelection(), 0);
        EXPECT_EQ(Ctl<wxComboBox>(Page::DtuBase, dtubase::IdCentre2SocketCombo)->GetSelection(), 1);
        EXPECT_EQ(Ctl<wxComboBox>(Page::DtuBase, dtubase::IdCentre3SocketCombo)->GetSelection(), 1);   // "No Exist"
        EXPECT_EQ(Ctl<wxComboBox>(Page::Modbus, modbus::IdModbusModeCombo)->GetSelection(), 1);
        EXPECT_EQ(Ctl<wxComboBox>(Page::Modbus, modbus::IdRtuModeCombo)->GetSelection(), 2);
        EXPECT_EQ(Ctl<wxComboBox>(Page::RtuSet, rtuset::IdUploadStyleCombo)->GetSelection(), 2);
        EXPECT_EQ(Ctl<wxTextCtrl>(Page::RtuSet, rtuset::IdAdminNumbersEdit)->GetValue(), "13700000000");
        EXPECT_EQ(Ctl<wxComboBox>(Page::PhoneNum, phonenum::IdUploadStyleCombo)->GetValue(), pick("主网络备短信", "Main Network SMS backup"));
        Show(Page::IoOutput);
        wxtest::Screenshot(host, std::string("remoteconfig-filled-149") + (zh ? "-zh" : "-en"));

        // Read back as it stands: nothing differs but the centre socket whose item the
        // listing lacked (shown as entry 1, which writes 11).
        std::vector<int> differing;
        // MakeWriteEntry returns true when the control's content calls for a write, so this
        // gathers the items that a write straight after a load would send.
        for (int n = 0; n < static_cast<int>(WriteOrder().size()); ++n) {
            int item = -1;
            std::string value;
            if (MakeWriteEntry(n, table, item, value))
                differing.push_back(item);
        }
        EXPECT_EQ(differing, std::vector<int>{318});
        // Typed over, a text goes out as typed.
        TestParts(IoInputPage).grid->SetItemText(7, 1, "1390");
        int item = -1;
        std::string value;
        // Position 23 of the write order is item 146, whose cell is row 7 of the input grid. This
        // is the item with the invalid byte, and its new text now replaces that value.
        EXPECT_TRUE(MakeWriteEntry(23, table, item, value));
        EXPECT_EQ(item, 146);
        EXPECT_EQ(value, "1390");
        wxtest::CloseFrame(frame);
        frame = nullptr;
    }
}

// Runs the read-back from a second thread while this one keeps handling events. The worker reaches
// the controls through Invoke, which needs a running event loop on the UI thread to carry out its
// calls.
TEST_F(ConfigPagesTest, AWorkerReadsThePagesThroughTheUiThread)
{
    // As the write thread does: every entry of the write order made from its control on the
    // UI thread, one call at a time, while the operator's Set Time writes the clock text.
    static ConfigItem table[kConfigItemCount];
    // The fill happens before the worker starts, so the table is not changed while entries are
    // compared with it.
    ASSERT_TRUE(Parse(table));
    OpenPages(true, Page::Modbus);
    FillConfigPages(table);
    // Row 9 is offset 1 in the second block of 8, which is item 99. Its stored value is "0" and
    // the text now stands for "1", so exactly this edit should turn up in the writes.
    TestParts(IoInputPage).grid->SetItemText(9, 1, U("开启"));   // channel 2's input function changed
    std::vector<std::pair<int, std::string>> writes;
    // The flag is atomic because the UI thread polls it while the worker runs. The write list
    // needs no lock: the worker alone fills it, and it is read after the join.
    std::atomic<bool> done{false};
    std::string parameterSeen;
    std::thread worker([&] {
        for (int n = 0; n < static_cast<int>(WriteOrder().size()); ++n) {
            int item = -1;
            std::string value;
            // The lambda fills item and value by reference on the UI thread. The worker may use
            // them straight afterwards because Invoke hands back the lambda's result, which exists
            // only once the call has finished.
            if (platform::ui::Invoke([&] { return MakeWriteEntry(n, table, item, value); }))
                writes.emplace_back(item, value);
            // Called without Invoke on purpose: the parameter text is read on the worker while
            // OnSetTime may be writing it on the UI thread. The text may still be empty in the
            // first passes, so it is asked for until something comes back.
            if (parameterSeen.empty())
                parameterSeen = ModbusPage.RtcTimeParameter();
        }
        done = true;
    });
    ModbusPage.OnSetTime();
    // The wait keeps the event loop turning, which the worker's Invoke calls depend on. Joining
    // straight away would block the UI thread while the worker waits for it, and neither would go
    // on.
    const bool finished = wxtest::WaitFor([&] { return done.load(); }, 20000);
    // The join comes before the ASSERT because a failing ASSERT leaves the function, and
    // destroying a thread that is still joinable terminates the program.
    worker.join();
    ASSERT_TRUE(finished);
    // In write order: 99 for the edited cell, then 318, whose stored "No Exist" is shown as entry
    // 1 and so reads back as "11".
    const std::vector<std::pair<int, std::string>> expected{{99, "1"}, {318, "11"}};
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(ModbusPage.RtcTimeParameter().front(), '"');
}

// The pages' fill and read-back and the dialog's handlers belong to the UI thread: a worker
// that calls one directly, not through the UI thread, stops the program with the function's
// name instead of touching a window.
TEST_F(ConfigPagesTest, AWorkerThatTouchesThePagesDirectlyAbortsNamingTheFunction)
{
    // Static, so the lambdas below can use it without capturing it.
    static ConfigItem table[kConfigItemCount];
    ResetConfigTable(table);
    OpenPages(true);
    // Looked up here on the UI thread, so that the ReadEntry case runs nothing but ReadEntry on
    // the worker.
    const MapEntry& centre = *EntryForItem(5);
    // The name is the one expected in the abort message, which is that of the function making the
    // check and not always the one called: FillInputList is stopped inside SetUpGrid. The last two
    // cases build a dialog object on the worker as well, and the abort still has to come from the
    // handler.
    const struct {
        const char* function;
        std::function<void()> call;
    } cases[] = {
        {"FillConfigPages", [] { FillConfigPages(table); }},
        {"ReadEntry", [&] { ReadEntry(centre); }},
        {"MakeWriteEntry",
         [] {
             int item = 0;
             std::string value;
             MakeWriteEntry(0, table, item, value);
         }},
        {"ShowItemValue", [] { ShowItemValue(5, "10.0.0.1"); }},
        {"OnSetTime", [] { ModbusPage.OnSetTime(); }},
        {"SetUpGrid", [] { IoInputPage.FillInputList(); }},
        {"CConfigPage::Create", [] { DtuBasePage.Create(nullptr); }},
        {"OnLoad", [] { CRemoteConfig().OnLoad(); }},
        {"ApplyConfigLog", [] { CRemoteConfig().ApplyConfigLog("OK\r\n", 1); }},
    };
    // In this style the child process starts the test program anew and runs this test up to the
    // death statement, with its own frame and pages. A bare fork would copy only the forking
    // thread of a process that may have others.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // The pattern is looked for in the child's error output, so the function's name has to
        // stand before the phrase. The join is there to keep the child alive until the worker has
        // aborted it.
        EXPECT_DEATH(std::thread(c.call).join(), std::string(c.function) + ".*runs on the UI thread only");
    }
}

// No cell's text runs on into the cell beside it: a label wider than its column ends at the
// column's edge, in an ellipsis, and the empty value cell beside it shows nothing but its
// background, in both languages, as the grids open and after a load whose choice values
// lie outside their lists. The first channel block of each grid is on screen unscrolled.
TEST_F(ConfigPagesTest, NoCellTextRunsIntoTheCellBesideIt)
{
    // Every labelled item gets "9" and is marked present, which puts the choice items outside
    // their lists while the number and text items simply show it.
    static ConfigItem table[kConfigItemCount];
    ResetConfigTable(table);
    for (int item = 0; item < kLabelledItemCount; ++item) {
        std::snprintf(table[item].value, sizeof table[item].value, "%s", "9");
        table[item].present = 1;
    }
    for (bool zh : {true, false}) {
        SCOPED_TRACE(zh ? "Chinese" : "English");
        OpenPages(zh);
        // The unfilled state has to be checked first, since the fill puts values into the cells
        // that this pass needs empty.
        for (bool filled : {false, true}) {
            SCOPED_TRACE(filled ? "after a load" : "as opened");
            if (filled)
                FillConfigPages(table);
            int wideLabels = 0, emptyBesideWide = 0;
            for (Page page : {Page::IoInput, Page::IoOutput, Page::Adc}) {
                // The cell check below reads pixels from the screen, so the grid's page must be
                // the visible one.
                Show(page);
                CListCtrlEx* grid = TestParts(dynamic_cast<CGridPage&>(PageObject(page))).grid;
                ASSERT_NE(grid, nullptr);
                // Measuring with the grid's own cell font gives the width the label would have
                // when drawn. With a 220 pixel column, a label counts as wide from 217 pixels, the
                // 4 allowing for the cell's margins.
                wxClientDC dc(grid);
                dc.SetFont(grid->GetDefaultCellFont());
                for (int row = 0; row < GridRowsPerChannel(page); ++row) {
                    const bool wide = dc.GetTextExtent(grid->GetItemText(row, 0)).x > grid->GetColSize(0) - 4;
                    if (!wide)
                        continue;
                    ++wideLabels;
                    const wxGridCellAttrPtr attr = grid->GetOrCreateCellAttrPtr(row, 0);
                    EXPECT_TRUE(attr->HasOverflowMode() && attr->GetFitMode().GetEllipsizeMode() == wxELLIPSIZE_END)
                        << row;
                    if (!grid->GetItemText(row, 1).empty())
                        continue;
                    ++emptyBesideWide;
                    wxRect cell;
                    ASSERT_TRUE(grid->GetSubItemRect(row, 1, cell));
                    // Takes 3 pixels off every side so that grid lines and the cell's edge are not
                    // counted as text.
                    cell.Deflate(3);
                    const wxImage shown = wxtest::GrabArea(grid, cell);
                    // Counts the pixels that differ from the crop's top left one by more than 24,
                    // summed over the three channels; the additions bind tighter than the
                    // comparison, so each such pixel adds 1. On a white background 247,247,247
                    // differs by 24 and passes, while 246,247,247 differs by 25 and counts.
                    int strays = 0;
                    for (int y = 0; y < shown.GetHeight(); ++y)
                        for (int x = 0; x < shown.GetWidth(); ++x)
                            strays += std::abs(shown.GetRed(x, y) - shown.GetRed(0, 0)) +
                                              std::abs(shown.GetGreen(x, y) - shown.GetGreen(0, 0)) +
                                              std::abs(shown.GetBlue(x, y) - shown.GetBlue(0, 0)) > 24;
                    EXPECT_EQ(strays, 0) << "row " << row << " of page " << PageTemplate(page) << ": "
                                         << grid->GetItemText(row, 0);
                }
            }
            // Without a wide label the loop would have checked nothing and still passed. An empty
            // cell beside one is demanded only for the grids as opened, because a load fills the
            // value cells.
            EXPECT_GT(wideLabels, 0);
            if (!filled) {
                EXPECT_GT(emptyBesideWide, 0);
            }
        }
        wxtest::CloseFrame(frame);
        frame = nullptr;
    }
}

// Works down channel 1's block with one editor after another, then checks what the edited cells
// would send. The steps build on each other: each Tab leaves from the row the step before it
// reached.
TEST_F(ConfigPagesTest, EditingChoiceNumberAndTextCellsWithRealInput)
{
    OpenPages(true, Page::IoInput);
    CListCtrlEx* grid = TestParts(IoInputPage).grid;

    // A choice cell: the editor opens with its list and no selection.
    wxtest::DoubleClick(grid, CellPoint(grid, 1, 1));
    ASSERT_TRUE(wxtest::WaitFor([&] { return grid->IsEditing(); }));
    EXPECT_EQ(grid->GetActiveEditorWindow(), TestParts(IoInputPage).choiceEditor);
    ASSERT_EQ(TestParts(IoInputPage).choiceEditor->GetCount(), 2u);
    EXPECT_EQ(TestParts(IoInputPage).choiceEditor->GetString(1), U("开启"));
    EXPECT_EQ(TestParts(IoInputPage).choiceEditor->GetSelection(), wxNOT_FOUND);
    // Setting the selection from code sends no event, so the cell takes the choice when the edit
    // ends, at the click outside.
    TestParts(IoInputPage).choiceEditor->SetSelection(1);
    ClickElsewhere();
    ASSERT_TRUE(wxtest::WaitFor([&] { return !grid->IsEditing(); }));
    EXPECT_EQ(grid->GetItemText(1, 1), U("开启"));
    // Leaving without a choice keeps the text.
    wxtest::DoubleClick(grid, CellPoint(grid, 1, 1));
    ASSERT_TRUE(wxtest::WaitFor([&] { return grid->IsEditing(); }));
    // The editor does not preselect the cell's present text, so no selection here means "not
    // changed" and must not clear the cell.
    EXPECT_EQ(TestParts(IoInputPage).choiceEditor->GetSelection(), wxNOT_FOUND);
    ClickElsewhere();
    ASSERT_TRUE(wxtest::WaitFor([&] { return !grid->IsEditing(); }));
    EXPECT_EQ(grid->GetItemText(1, 1), U("开启"));

    // The interval row takes digits only; Enter and Escape do not end the edit.
    wxtest::DoubleClick(grid, CellPoint(grid, 4, 1));
    ASSERT_TRUE(wxtest::WaitFor([&] { return grid->IsEditing() && wxWindow::FindFocus() == TestParts(IoInputPage).numberEditor; }));
    // The letters and the dot are dropped as they are typed: "12a3.x4" leaves 1, 2, 3 and 4.
    Type("12a3.x4");
    EXPECT_EQ(TestParts(IoInputPage).numberEditor->GetValue(), "1234");
    Key(WXK_RETURN);
    Key(WXK_ESCAPE);
    EXPECT_TRUE(grid->IsEditing());
    EXPECT_TRUE(frame->IsShown());
    // Tab: on to the next editable cell (row 5, a choice).
    Key(WXK_TAB);
    ASSERT_TRUE(wxtest::WaitFor([&] { return grid->GetEditRow() == 5; }));
    EXPECT_EQ(grid->GetItemText(4, 1), "1234");

    // A text cell takes any text.
    Key(WXK_TAB);
    ASSERT_TRUE(wxtest::WaitFor([&] { return grid->GetEditRow() == 6 && wxWindow::FindFocus() == TestParts(IoInputPage).textEditor; }));
    Type("Door 7a!");
    Key(WXK_TAB);   // row 7, then over the next block's title to its first row
    ASSERT_TRUE(wxtest::WaitFor([&] { return grid->GetEditRow() == 7; }));
    EXPECT_EQ(grid->GetItemText(6, 1), "Door 7a!");
    Key(WXK_TAB);
    // Row 8 is channel 2's read-only title, so Tab goes from 7 to 9, and Shift+Tab goes back over
    // it in the same way.
    ASSERT_TRUE(wxtest::WaitFor([&] { return grid->GetEditRow() == 9; }));
    Key(WXK_TAB, wxMOD_SHIFT);
    ASSERT_TRUE(wxtest::WaitFor([&] { return grid->GetEditRow() == 7; }));
    wxtest::Screenshot(host, "remoteconfig-148-editing");
    ClickElsewhere();
    ASSERT_TRUE(wxtest::WaitFor([&] { return !grid->IsEditing(); }));

    // A labels' double click or a title row's starts no edit.
    wxtest::DoubleClick(grid, CellPoint(grid, 2, 0));
    wxtest::DoubleClick(grid, CellPoint(grid, 8, 1));
    EXPECT_FALSE(grid->IsEditing());

    // What the edits give for the write.
    static ConfigItem table[kConfigItemCount];
    ResetConfigTable(table);
    // Items 337, 98 and 138 belong to rows 4, 1 and 6, edited above. The number and the text go
    // out as typed, while the choice cell's text is turned back into its code, "1".
    ControlContent c = ReadEntry(*EntryForItem(337));
    EXPECT_EQ(c.text, "1234");
    EXPECT_EQ(*ValueToWrite(*EntryForItem(98), ReadEntry(*EntryForItem(98)), table[98].value, true), "1");
    EXPECT_EQ(*ValueToWrite(*EntryForItem(138), ReadEntry(*EntryForItem(138)), table[138].value, true), "Door 7a!");
}

// Covers the two other grids in English, where the same kinds of row behave differently from the
// input page's.
TEST_F(ConfigPagesTest, TabSkipsTheRelaysExpansionRowsAndAnalogEditsTakeAnyText)
{
    OpenPages(false, Page::IoOutput);
    CListCtrlEx* out = TestParts(IoOutputPage).grid;
    // Relay 1 is rows 28 to 34: from its logic-0 row Tab goes to its default row.
    wxtest::DoubleClick(out, CellPoint(out, 31, 1));
    ASSERT_TRUE(wxtest::WaitFor([&] { return out->IsEditing() && out->GetEditRow() == 31; }));
    EXPECT_EQ(TestParts(IoOutputPage).choiceEditor->GetString(1), "Connect");
    Key(WXK_TAB);
    // Rows 32 and 33 are the relay block's read-only expansion rows, so Tab goes from 31 straight
    // to 34, and Shift+Tab comes back the same way.
    ASSERT_TRUE(wxtest::WaitFor([&] { return out->GetEditRow() == 34; }));
    Key(WXK_TAB, wxMOD_SHIFT);
    ASSERT_TRUE(wxtest::WaitFor([&] { return out->GetEditRow() == 31; }));
    ClickElsewhere();
    ASSERT_TRUE(wxtest::WaitFor([&] { return !out->IsEditing(); }));
    wxtest::DoubleClick(out, CellPoint(out, 32, 1));
    EXPECT_FALSE(out->IsEditing());
    // An optocoupler's square-wave period takes any text (its editor is the text edit).
    wxtest::DoubleClick(out, CellPoint(out, 4, 1));
    ASSERT_TRUE(wxtest::WaitFor([&] { return out->IsEditing() && wxWindow::FindFocus() == TestParts(IoOutputPage).textEditor; }));
    Type("2x5");
    ClickElsewhere();
    ASSERT_TRUE(wxtest::WaitFor([&] { return !out->IsEditing(); }));
    EXPECT_EQ(out->GetItemText(4, 1), "2x5");

    Show(Page::Adc);
    CListCtrlEx* adc = TestParts(AdcPage).grid;
    wxtest::DoubleClick(adc, CellPoint(adc, 2, 1));   // decimal digits: the number edit
    ASSERT_TRUE(wxtest::WaitFor([&] { return adc->IsEditing() && wxWindow::FindFocus() == TestParts(AdcPage).numberEditor; }));
    Type("1.5V");
    ClickElsewhere();
    ASSERT_TRUE(wxtest::WaitFor([&] { return !adc->IsEditing(); }));
    // This is the analog page's number editor, and unlike the input page's it keeps the dot and
    // the letter.
    EXPECT_EQ(adc->GetItemText(2, 1), "1.5V");
    // A choice row of the analog grid in English.
    wxtest::DoubleClick(adc, CellPoint(adc, 7, 1));
    ASSERT_TRUE(wxtest::WaitFor([&] { return adc->IsEditing(); }));
    EXPECT_EQ(TestParts(AdcPage).choiceEditor->GetString(1), "0-20mA");
    TestParts(AdcPage).choiceEditor->SetSelection(1);
    ClickElsewhere();
    ASSERT_TRUE(wxtest::WaitFor([&] { return !adc->IsEditing(); }));
    EXPECT_EQ(adc->GetItemText(7, 1), "0-20mA");
}

// For this combo the value written is the selected entry's index, so text typed into it has no
// value to send. ValueToWrite then returns an empty optional, which means no write for the item.
TEST_F(ConfigPagesTest, ATypedOverIndexComboWritesNothing)
{
    static ConfigItem table[kConfigItemCount];
    ASSERT_TRUE(Parse(table));
    OpenPages(true, Page::Modbus);
    FillConfigPages(table);
    auto* mode = Ctl<wxComboBox>(Page::Modbus, modbus::IdModbusModeCombo);
    ASSERT_EQ(mode->GetSelection(), 1);
    mode->SetSelection(2);
    const MapEntry& e = *EntryForItem(83);
    // The fill selected entry 1 from the stored "1"; entry 2 differs from it and is written as
    // "2".
    EXPECT_EQ(*ValueToWrite(e, ReadEntry(e), table[83].value, true), "2");
    // The operator types into the combo's edit field: no entry is selected any more.
    wxtest::Click(mode, wxPoint(10, mode->GetSize().y / 2));
    // The focus may be on the combo itself or on an edit field inside it, depending on how the
    // platform builds the control, so either is accepted.
    ASSERT_TRUE(wxtest::WaitFor([&] { return wxWindow::FindFocus() && (wxWindow::FindFocus() == mode || wxWindow::FindFocus()->GetParent() == mode); }));
    Type("7");
    EXPECT_EQ(mode->GetSelection(), wxNOT_FOUND) << mode->GetValue();
    EXPECT_FALSE(ValueToWrite(e, ReadEntry(e), table[83].value, true).has_value());
}

TEST_F(ConfigPagesTest, ClockPageDisplaySwitchAndSetTime)
{
    // The page shows local time. Fixing the zone to UTC makes the expected texts the same on every
    // machine.
    setenv("TZ", "UTC", 1);
    tzset();
    platform::VirtualClock clock(0, 1705321845);   // Monday 15 January 2024 12:30:45 UTC
    // The clock and the counter are locals of this test, while the page is global and keeps a
    // pointer to the one and a callback that refers to the other. Both are therefore taken away
    // from the page at the end. The clock goes in before the page opens, so that the first display
    // already uses it.
    ModbusPage.SetClock(&clock);
    int signals = 0;
    ModbusPage.SetRtcSetEvent([&] { ++signals; });
    OpenPages(false, Page::Modbus);

    // Timer 100 shows the clock once a second.
    ASSERT_TRUE(wxtest::WaitFor([&] { return TestParts(ModbusPage).timeEdit->GetValue() == "2024/01/15 12:30:45"; }, 3000));
    // The virtual clock moves only when told to: 2000 milliseconds turn 12:30:45 into 12:30:47.
    // The display follows at the next timer tick, hence the wait.
    clock.Advance(2000);
    ASSERT_TRUE(wxtest::WaitFor([&] { return TestParts(ModbusPage).timeEdit->GetValue() == "2024/01/15 12:30:47"; }, 3000));

    // System time: the clock's time, whatever the pickers show.
    TestParts(ModbusPage).datePicker->SetValue(wxDateTime(1, wxDateTime::Mar, 2025));
    wxtest::Click(TestParts(ModbusPage).setTimeButton, wxPoint(10, 5));
    ASSERT_TRUE(wxtest::WaitFor([&] { return signals == 1; }));
    EXPECT_EQ(ModbusPage.RtcTimeParameter(), "\"2024/01/15,12:30:47\",1");
    EXPECT_FALSE(TestParts(ModbusPage).datePicker->IsShown());

    // Manual setup shows the pickers and the weekday of the chosen date.
    TestParts(ModbusPage).clockSourceCombo->SetSelection(1);
    // Selecting from code raises no event, so the handler is called by hand, as a choice by the
    // operator would do.
    ModbusPage.OnSelchangeRtcMode();
    EXPECT_TRUE(TestParts(ModbusPage).datePicker->IsShown());
    EXPECT_TRUE(TestParts(ModbusPage).timePicker->IsShown());
    EXPECT_TRUE(TestParts(ModbusPage).weekdayCombo->IsShown());
    // Entries count from Sunday as 0, which makes Saturday 6. The date was set while the picker
    // was hidden, so the switch itself has to work out the weekday.
    EXPECT_EQ(TestParts(ModbusPage).weekdayCombo->GetSelection(), 6);   // 1 March 2025 is a Saturday
    TestParts(ModbusPage).datePicker->SetValue(wxDateTime(15, wxDateTime::Jan, 2024));
    TestParts(ModbusPage).timePicker->SetTime(12, 30, 45);
    TestParts(ModbusPage).weekdayCombo->SetSelection(4);   // chosen by hand: replaced
    wxtest::Screenshot(host, "remoteconfig-154-manual");
    wxtest::Click(TestParts(ModbusPage).setTimeButton, wxPoint(10, 5));
    ASSERT_TRUE(wxtest::WaitFor([&] { return signals == 2; }));
    EXPECT_EQ(ModbusPage.RtcTimeParameter(), "\"2024/01/15,12:30:45\",1");
    // 15 January 2024 is a Monday, entry 1, so Set Time has replaced the 4 with the weekday of the
    // chosen date.
    EXPECT_EQ(TestParts(ModbusPage).weekdayCombo->GetSelection(), 1);
    ModbusPage.EnableSetTime(false);
    EXPECT_FALSE(TestParts(ModbusPage).setTimeButton->IsEnabled());

    // Back to system time: hidden, values kept.
    TestParts(ModbusPage).clockSourceCombo->SetSelection(0);
    ModbusPage.OnSelchangeRtcMode();
    EXPECT_FALSE(TestParts(ModbusPage).datePicker->IsShown());
    EXPECT_FALSE(TestParts(ModbusPage).weekdayCombo->IsShown());
    EXPECT_EQ(TestParts(ModbusPage).datePicker->GetValue().GetYear(), 2024);

    // Closed here instead of in TearDown, to check that the global page lets go of its window and
    // controls when they are destroyed; a pointer kept would dangle until the next OpenPages.
    wxtest::CloseFrame(frame);
    frame = nullptr;
    EXPECT_EQ(ModbusPage.Window(), nullptr);
    EXPECT_EQ(TestParts(ModbusPage).timeEdit, nullptr);
    ModbusPage.SetClock(nullptr);
    ModbusPage.SetRtcSetEvent(nullptr);
}
