/*
 * Holds the tables that tie the controls and grid rows of the configuration pages to numbered
 * items, and converts between an item's stored GBK text and what a control shows. The tables are
 * joined once, on first use, into a constant list of entries, and lookups and the write order hand
 * out pointers into it. A value travels through ShowValue to the control and back through
 * ValueToWrite, which yields a result just when the content differs from what is stored. Labels,
 * combo lists and grid rows come from the same place, so their order and the conversions must be
 * changed together.
 */
#include "remoteconfig/PageMapping.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "platform/sys/Gbk.h"
#include "platform/sys/Ini.h"
#include "remoteconfig/ids/DtuBaseIds.h"
#include "remoteconfig/ids/GridPageIds.h"
#include "remoteconfig/ids/ModbusIds.h"
#include "remoteconfig/ids/PhoneNumIds.h"
#include "remoteconfig/ids/RtuSetIds.h"

namespace remoteconfig {
namespace {

using T = BilingualText;
namespace dtubase = ids::dtubase;
namespace modbus = ids::modbus;
namespace phonenum = ids::phonenum;
namespace rtuset = ids::rtuset;

// ---- choice lists of the grid rows

constexpr ChoiceEntry kInputFunction[] = {{1, {"开启", "Enable"}}};
// ShowValue and MakeValue go by the number in an entry, not by its position, and EditorTexts sorts
// by it. The number is what gets stored.
constexpr ChoiceEntry kInputModbus[] = {
    {0, {"关闭MODBUS", "Disable MODBUS"}},
    {1, {"1-高电平与0-低电平", "1-High level and 0-Low level"}},
    {2, {"1-低电平与0-高电平", "1-Low level and 0-High level"}},
};
// Shared by the input rows and the analog rows, so a change here reaches both pages.
constexpr ChoiceEntry kAcquisitionUse[] = {
    {0, {"查询", "Query"}},
    {1, {"查询与报警", "Query And Alarm"}},
    {2, {"查询与主动上报", "Query And Report"}},
    {3, {"查询、报警与主动上报", "Query、Alarm And Report"}},
};
constexpr ChoiceEntry kInputAlarm[] = {
    {0, {"输入低电平", "Input low level"}},    {1, {"输入高电平", "Input high level"}},
    {2, {"上升沿报警", "Rising edge alarm"}},  {3, {"下降沿报警", "Falling edge alarm"}},
    {4, {"双沿报警", "Both edge alarm"}},
};
// Lists the 0 alone. kEnableList adds the second text as its answer to every other value.
constexpr ChoiceEntry kDisabled[] = {{0, {"关闭", "Disable"}}};
constexpr ChoiceEntry kOptoLogic[] = {
    {0, {"低电平", "Low level"}},   {1, {"高电平", "High level"}}, {2, {"上升沿", "Rising edge"}},
    {3, {"下降沿", "Falling edge"}}, {4, {"双沿", "Both edge"}},    {5, {"方波", "Square wave"}},
};
constexpr ChoiceEntry kRelayLogic[] = {{0, {"断开", "Disconnect"}}, {1, {"吸合", "Connect"}}};
constexpr ChoiceEntry kOptoDefault[] = {{0, {"低电平", "Low level"}}};
constexpr ChoiceEntry kRelayDefault[] = {{0, {"断开", "Disconnect"}}};
constexpr ChoiceEntry kSignalType[] = {{0, {"0-5.12V", "0-5.12V"}}};
constexpr ChoiceEntry kAnalogAlarm[] = {
    {0, {"低于下限报警", "Below the lower limit Alarm"}},
    {1, {"高于上限报警", "Higher than upper limit Alarm"}},
    {2, {"下限与上限之间报警", "Between lower limit and higher limit Alarm"}},
    {3, {"下限与上限之外报警", "Not Between lower limit and higher limit Alarm"}},
};

// The arguments after the entries say that there is a text for unlisted values, which number it
// stands for when written, and the text itself. Here 1 shows as Enable, and 0, 2 or 9 show as
// Disable, which is written as 0.
const ChoiceList kInputFunctionList{kInputFunction, true, 0, {"关闭", "Disable"}};
// Without a text for unlisted values, a stored number outside the entries finds no text in
// ShowValue.
const ChoiceList kInputModbusList{kInputModbus};
const ChoiceList kAcquisitionUseList{kAcquisitionUse};
const ChoiceList kInputAlarmList{kInputAlarm};
// The reverse of kInputFunctionList: 0 is the listed value and anything else shows as Enable,
// written as 1. The optocoupler, relay and analog rows share this list.
const ChoiceList kEnableList{kDisabled, true, 1, {"开启", "Enable"}};
const ChoiceList kOptoLogicList{kOptoLogic};
const ChoiceList kRelayLogicList{kRelayLogic};
// Optocouplers and relays store their default output under the same items but name the two states
// differently, hence a list for each.
const ChoiceList kOptoDefaultList{kOptoDefault, true, 1, {"高电平", "High level"}};
const ChoiceList kRelayDefaultList{kRelayDefault, true, 1, {"吸合", "Connect"}};
const ChoiceList kSignalTypeList{kSignalType, true, 1, {"0-20mA", "0-20mA"}};
const ChoiceList kAnalogAlarmList{kAnalogAlarm};

// ---- grid rows: label, editor, choices; and the item each row stands for

struct RowItem {
    int itemBase;   // item of channel 1; -1: the row stands for no item
    // Decides how the stored value is shown, made and compared. It is independent of the row's
    // editor.
    Kind kind;
};

// Runs parallel to kInputItems: the row at index k here stands for the item at index k there. A
// row added or moved in one must be added or moved in the other, and the count in
// GridRowsPerChannel must follow.
const GridRow kInputRows[] = {
    {{"数字通道%d功能设置", "Digital channel %d Settings"}, RowEditor::None},
    {{"数字输入功能:", "Digital input function:"}, RowEditor::Choice, &kInputFunctionList},
    {{"MODBUS协议逻辑对应电平:", "MODBUS logic corresponding function:"}, RowEditor::Choice, &kInputModbusList},
    {{"采集用途:", "Acquisition purpose:"}, RowEditor::Choice, &kAcquisitionUseList},
    {{"采集间隔(单位10毫秒.如果为0表示不采集):", "Acquisition interval(10mS):"}, RowEditor::Number},
    {{"报警触发条件:", "Alarm trigger condition:"}, RowEditor::Choice, &kInputAlarmList},
    {{"报警内容(小于140字节):", "Alarm content(less than 140 bytes):"}, RowEditor::Text},
    {{"报警号码(最多7个，号码间用逗号隔开):", "Alarm Phone Number(less than 7 numbers,comma-separated):"},
     RowEditor::Text},
};
// The closest bases are 8 apart, which leaves room for eight channels: base 98 covers 98 to 105,
// and the next row starts at 106.
constexpr RowItem kInputItems[] = {{-1, Kind::Text},  {98, Kind::Choice},  {106, Kind::Choice}, {329, Kind::Choice},
                                   {337, Kind::Text}, {130, Kind::Choice}, {138, Kind::Text},   {146, Kind::Text}};

// The output page uses this table for its first four channels and kRelayRows for the rest. Both
// need the same number of rows, since a row's place in the grid is computed from one length for
// the page.
const GridRow kOptoRows[] = {
    {{"光耦%d功能设置", "Optocoupler %d Settings"}, RowEditor::None},
    {{"数字输出功能:", "Digital output function:"}, RowEditor::Choice, &kEnableList},
    {{"MODBUS逻辑1输出:", "MODBUS logic 1 output:"}, RowEditor::Choice, &kOptoLogicList},
    {{"MODBUS逻辑0输出:", "MODBUS logic 0 output:"}, RowEditor::Choice, &kOptoLogicList},
    {{"MODBUS逻辑1方波周期(20mS)", "MODBUS logic 1 square-wave cycle(20mS)"}, RowEditor::Text},
    {{"MODBUS逻辑0方波周期(20mS)", "MODBUS logic 0 square-wave cycle(20mS)"}, RowEditor::Text},
    {{"默认输出电压:", "Default output voltage:"}, RowEditor::Choice, &kOptoDefaultList},
};
// The two rows without an editor stand where the optocouplers have their square-wave cycles. They
// keep the default output state at index 6 in both kinds of block.
const GridRow kRelayRows[] = {
    {{"继电器%d功能设置", "Relay %d Settings"}, RowEditor::None},
    {{"数字输出功能:", "Digital output function:"}, RowEditor::Choice, &kEnableList},
    {{"MODBUS逻辑1输出:", "MODBUS logic 1 output:"}, RowEditor::Choice, &kRelayLogicList},
    {{"MODBUS逻辑0输出:", "MODBUS logic 0 output:"}, RowEditor::Choice, &kRelayLogicList},
    {{"待扩展", "Expansion"}, RowEditor::None},
    {{"待扩展", "Expansion"}, RowEditor::None},
    {{"默认输出状态:", "Default output state:"}, RowEditor::Choice, &kRelayDefaultList},
};
// The square-wave cycles are edited as text but are of kind Number, so a changed spelling of the
// same number does not count as a change.
constexpr RowItem kOptoItems[] = {{-1, Kind::Text},    {154, Kind::Choice},  {162, Kind::Choice}, {170, Kind::Choice},
                                  {178, Kind::Number}, {186, Kind::Number}, {194, Kind::Choice}};
// The same bases as for the optocouplers, because the channel index carries on through the page:
// the first relay, channel index 4, has item 154 + 4 = 158 for its function.
constexpr RowItem kRelayItems[] = {{-1, Kind::Text}, {154, Kind::Choice}, {162, Kind::Choice}, {170, Kind::Choice},
                                   {-1, Kind::Text}, {-1, Kind::Text},    {194, Kind::Choice}};

// Runs parallel to kAnalogItems, 16 rows in each.
const GridRow kAnalogRows[] = {
    {{"模拟通道%d设置", "Analog channel %d Settings"}, RowEditor::None},
    {{"模拟输入功能:", "Analog input function:"}, RowEditor::Choice, &kEnableList},
    {{"小数点位数:", "Decimal point digits:"}, RowEditor::Number},
    {{"上量程:", "Top range:"}, RowEditor::Text},
    {{"下量程:", "Low range:"}, RowEditor::Text},
    {{"报警上限:", "Top alarm limit:"}, RowEditor::Text},
    {{"报警下限", "Low alarm limit:"}, RowEditor::Text},
    {{"模拟信号类型:", "Analog signal types:"}, RowEditor::Choice, &kSignalTypeList},
    {{"上量程对应电压(uV)或电流输出(nA):", "Top range corresponding to voltage(uV) or Current output(nA):"},
     RowEditor::Number},
    {{"下量程对应电压(uV)或电流输出(nA):", "Low range corresponding to voltage(uV) or Current output(nA):"},
     RowEditor::Number},
    {{"MODBUS功能:", "MODBUS function:"}, RowEditor::Choice, &kEnableList},
    {{"采集用途:", "Acquisition function:"}, RowEditor::Choice, &kAcquisitionUseList},
    {{"采集间隔（100mS）:", "Acquisition interval（100mS）:"}, RowEditor::Number},
    {{"报警触发条件:", "Alarm trigger condition:"}, RowEditor::Choice, &kAnalogAlarmList},
    {{"报警内容:", "Alarm content:"}, RowEditor::Text},
    {{"报警号码:", "Alarm Phone Number:"}, RowEditor::Text},
};
// The items do not rise with the rows. The upper alarm limit is shown before the lower one but has
// the higher base, 282 against 274, and the MODBUS function and acquisition rows have bases of 361
// and 369.
constexpr RowItem kAnalogItems[] = {
    {-1, Kind::Text},    {202, Kind::Choice}, {210, Kind::Number}, {218, Kind::Text},
    {226, Kind::Text},   {282, Kind::Text},   {274, Kind::Text},   {234, Kind::Choice},
    {242, Kind::Number}, {250, Kind::Number}, {361, Kind::Choice}, {369, Kind::Choice},
    {266, Kind::Number}, {290, Kind::Choice}, {298, Kind::Text},   {306, Kind::Text},
};

// Channel indexes count from 0, so the relays begin with the fifth output channel.
bool IsRelay(Page page, int channel) { return page == Page::IoOutput && channel >= 4; }

// The companion of GridRows: for the same page and channel both must choose the table of the same
// block, or labels and items would no longer belong together. Pages without a grid get an empty
// span.
std::span<const RowItem> RowItems(Page page, int channel)
{
    switch (page) {
    case Page::IoInput: return kInputItems;
    case Page::IoOutput: return IsRelay(page, channel) ? std::span<const RowItem>(kRelayItems) : kOptoItems;
    case Page::Adc: return kAnalogItems;
    default: return {};
    }
}

// ---- the combo lists of the other pages

constexpr T kOffOn[] = {{"关闭", "Disable"}, {"开启", "Enable"}};
constexpr T kUploadStyle[] = {{"只短信", "SMS Only"}, {"只协议", "Protocol Only"}, {"协议与短信", "Protocol and SMS"}};
constexpr T kCounterMode[] = {{"上升沿", "Rising edge"}, {"下降沿", "Falling edge"}, {"双沿", "Both edge"}};
constexpr T kModbusMode[] = {
    {"不启用MODBUS", "Disable MODBUS"}, {"网络RTU功能", "Network RTU"}, {"串口RTU功能", "Serial Port RTU"}};
// Position is value here too: the entry that disables the RTU function is stored as 2, not 0.
constexpr T kRtuMode[] = {{"不带模块", "Without Module"}, {"带模块", "Module"}, {"RTU功能不启用", "Disable RTU Function"}};
// Begins with Sunday, the order that CModbusDlg expects when it selects an entry by the number
// from WeekdayOf.
constexpr T kWeekdays[] = {{"星期日", "Sunday"},   {"星期一", "Monday"}, {"星期二", "Tuesday"},
                           {"星期三", "Wednesday"}, {"星期四", "Thursday"}, {"星期五", "Friday"},
                           {"星期六", "Saturday"}};
// Not mapped to an item. CModbusDlg depends on it twice: on entry 0 being the system time, and on
// the words in that entry's text.
constexpr T kClockSource[] = {{"系统时间", "System Time"}, {"手动设置", "Manual Setup"}};
// The 0 comes last, so position and value differ: entry 0 reads 1 and entry 5 reads 0. For this
// reason the count is mapped as Number, by its text, and not as Index.
constexpr T kCentreCount[] = {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}, {"0", "0"}};
// The positions are tied to kind Socket, which stores 10 for the first entry and 11 for the
// second.
constexpr T kSocketFunction[] = {{"MODBUS", "MODBUS"}, {"扩展RTU", "Extend RTU"}};
constexpr T kSmsFormat[] = {{"普通短信", "Common SMS"}, {"HEX短信", "HEX SMS"}};
constexpr T kDataUpload[] = {{"只网络", "Network Only"}, {"只短信", "SMS Only"}, {"主网络备短信", "Main Network SMS backup"}};

// ---- the labels of the other pages

constexpr ControlText kRtuSetTexts[] = {
    {rtuset::IdCounterGroup,
     {"计数器设置（计数器与数字通道1不能同时工作）",
      "Counter Setting (counter and digital channel 1 can't work together at the same time)"}},
    {rtuset::IdCounterFunctionLabel, {"计数器功能：", "Counter function:"}},
    {rtuset::IdCounterModeLabel, {"计数器工作模式：", "Counter work mode:"}},
    {rtuset::IdCounterInitialLabel, {"计数器初值:", "Counter initial value:"}},
    {rtuset::IdAlarmFunctionLabel, {"报警功能：", "Alarm function:"}},
    {rtuset::IdAlarmTextLabel, {"计数器报警内容：", "Alarm content:"}},
    {rtuset::IdAlarmNumbersLabel, {"计数器对应的报警号码：", "Alarm Number:"}},
    {rtuset::IdAlarmUpperLimitLabel, {"计时器报警的上限：", "Alarm upper limit:"}},
    {rtuset::IdReportGroup, {"主动上报设置", "Active Report Setting"}},
    {rtuset::IdReportIntervalLabel, {"主动上报时间间隔（秒，0表示不主动上报）：", "Active report interval(s):"}},
    {rtuset::IdAlarmGroup, {"报警设置", "Alarm Setting:"}},
    {rtuset::IdUploadStyleLabel, {"报警上传方式：", "Alarm upload style:"}},
    {rtuset::IdRepeatIntervalLabel,
     {"持续报警间隔（秒：0表示只上传一次）：", "Continuous alarm interval(s,0 means upload once):"}},
    {rtuset::IdRepeatCountLabel,
     {"持续报警次数(0-255,0表不持续报警，255表次数不限)：",
      "Continuous alarm number of times(0-255,0 means disable alarm,255 means no unlimited):"}},
    {rtuset::IdAdminNumbersLabel,
     {"管理员号码（最多20个号码，用逗号隔开）：",
      "Alarm administrator number(less than 20 group,comma-separated):"}},
};
// IdSetTime is a button. It stands among the labels because its caption changes with the language
// as well.
constexpr ControlText kModbusTexts[] = {
    {modbus::IdModbusGroup, {"MODBUS设置", "MODBUS Setting"}},
    {modbus::IdModbusModeLabel, {"MODBUS 工作模式：", "MODBUS Work Mode:"}},
    {modbus::IdAddressLabel, {"MODBUS 从设备地址<1-247>：", "MODBUS address<1-247>:"}},
    {modbus::IdRtuModeLabel, {"RTU工作模式：", "RTU Work Mode:"}},
    {modbus::IdClockSourceLabel, {"RTC时间设置：", "RTU Time Setting"}},
    {modbus::IdSetTime, {"设置", "Set Time"}},
    {modbus::IdTimeLabel, {"当前系统时间：", "Current System Time"}},
};
constexpr ControlText kDtuBaseTexts[] = {
    {dtubase::IdCentresGroup, {"基本通信设置", "Data Service Center Settings:"}},
    {dtubase::IdCentreCountLabel, {"中心服务器数目：", "Data Center Number:"}},
    {dtubase::IdMainCentreLabel, {"主中心地址+端口：", "Main Center Addr+Port:"}},
    {dtubase::IdBackupCentreLabel, {"备份中心地址+端口：", "Backup Center:"}},
    {dtubase::IdCentre2Label, {"中心( 2)地址 + 端口：", "2nd Center Addr+Port:"}},
    {dtubase::IdCentre3Label, {"中心( 3)地址 + 端口：", "3nd Center Addr+Port:"}},
    {dtubase::IdCentre4Label, {"中心(4)地址 + 端口：", "4nd Center Addr+Port:"}},
    {dtubase::IdCentre5Label, {"中心( 5)地址 + 端口：", "5nd Center Addr+Port:"}},
};
constexpr ControlText kPhoneNumTexts[] = {
    {phonenum::IdNumbersGroup,
     {"短信发送号码配置(每组最多有5个号码，号码之间用逗号隔开)",
      "SMS Sending Number Setting(5 Number per group,divided by',')"}},
    {phonenum::IdNumbers1Label, {"短信发送号码1：", "SMS Sending Number1:"}},
    {phonenum::IdNumbers2Label, {"短信发送号码2：", "SMS Sending Number2:"}},
    {phonenum::IdNumbers3Label, {"短信发送号码3：", "SMS Sending Number3:"}},
    {phonenum::IdNumbers4Label, {"短信发送号码4：", "SMS Sending Number4:"}},
    {phonenum::IdSmsFormatLabel, {"短信发送格式：", "SMS Sending Format"}},
    {phonenum::IdUploadStyleLabel, {"数据上传方式：", "Data upload Style:"}},
};

// ---- the mapped controls of the other pages, in the order of the page's controls

struct ControlItem {
    // The id of the control within its page's template. In the finished mapping this field holds a
    // grid row number instead for the grid pages.
    int control;
    // The item's final number. There are no channels on these pages, so nothing is added to it as
    // it is to RowItem::itemBase.
    int item;
    Kind kind;
};
// This order decides the order of the entries in the mapping, and so in PageEntries. The order of
// writing is set separately in BuildWriteOrder.
constexpr ControlItem kRtuSetControls[] = {
    {rtuset::IdCounterFunctionCombo, 393, Kind::Index},
    {rtuset::IdCounterModeCombo, 419, Kind::Index},
    {rtuset::IdCounterInitialEdit, 418, Kind::Text},
    {rtuset::IdAlarmFunctionCombo, 394, Kind::Index},
    {rtuset::IdAlarmTextEdit, 395, Kind::Text},
    {rtuset::IdAlarmNumbersEdit, 396, Kind::Text},
    {rtuset::IdAlarmUpperLimitEdit, 397, Kind::Text},
    {rtuset::IdReportIntervalEdit, 399, Kind::Text},
    {rtuset::IdUploadStyleCombo, 420, Kind::Index},
    {rtuset::IdRepeatIntervalEdit, 421, Kind::Text},
    {rtuset::IdRepeatCountEdit, 422, Kind::Text},
    {rtuset::IdAdminNumbersEdit, 315, Kind::Text},
};
// The clock controls are absent because the clock is set through the page's own time parameter,
// not through an item.
constexpr ControlItem kModbusControls[] = {
    {modbus::IdModbusModeCombo, 83, Kind::Index},
    {modbus::IdAddressEdit, 84, Kind::Text},
    {modbus::IdRtuModeCombo, 314, Kind::Index},
};
// The centre count is the one combo box here that is read by its text. The socket boxes are read
// by selection.
constexpr ControlItem kDtuBaseControls[] = {
    {dtubase::IdCentreCountCombo, 4, Kind::Number},
    {dtubase::IdMainAddressEdit, 5, Kind::Text},
    {dtubase::IdCentre2AddressEdit, 6, Kind::Text},
    {dtubase::IdCentre3AddressEdit, 7, Kind::Text},
    {dtubase::IdCentre4AddressEdit, 8, Kind::Text},
    {dtubase::IdCentre5AddressEdit, 9, Kind::Text},
    {dtubase::IdMainPortEdit, 10, Kind::Text},
    {dtubase::IdCentre2PortEdit, 11, Kind::Text},
    {dtubase::IdCentre3PortEdit, 12, Kind::Text},
    {dtubase::IdCentre4PortEdit, 13, Kind::Text},
    {dtubase::IdCentre5PortEdit, 14, Kind::Text},
    {dtubase::IdBackupAddressEdit, 15, Kind::Text},
    {dtubase::IdBackupPortEdit, 16, Kind::Text},
    {dtubase::IdMainSocketCombo, 316, Kind::Socket},
    {dtubase::IdCentre2SocketCombo, 317, Kind::Socket},
    {dtubase::IdCentre3SocketCombo, 318, Kind::Socket},
    {dtubase::IdCentre4SocketCombo, 319, Kind::Socket},
    {dtubase::IdCentre5SocketCombo, 320, Kind::Socket},
};
constexpr ControlItem kPhoneNumControls[] = {
    {phonenum::IdNumbers1Edit, 90, Kind::Text},
    {phonenum::IdNumbers2Edit, 91, Kind::Text},
    {phonenum::IdNumbers3Edit, 92, Kind::Text},
    {phonenum::IdNumbers4Edit, 93, Kind::Text},
    {phonenum::IdSmsFormatCombo, 94, Kind::Index},
    {phonenum::IdUploadStyleCombo, 95, Kind::Index},
};

// Gives an empty span for the grid pages, whose items come from RowItems.
std::span<const ControlItem> PageControls(Page page)
{
    switch (page) {
    case Page::RtuSet: return kRtuSetControls;
    case Page::Modbus: return kModbusControls;
    case Page::DtuBase: return kDtuBaseControls;
    case Page::PhoneNum: return kPhoneNumControls;
    default: return {};
    }
}

// BuildMapping visits just these pages, in this order. A new page needs a place here as well as in
// the switches, or its controls get no entries.
constexpr Page kAllPages[] = {Page::IoInput, Page::IoOutput, Page::Adc,     Page::RtuSet,
                              Page::Modbus,  Page::DtuBase,  Page::PhoneNum};

// Joins the tables into one flat list. A grid page contributes an entry for each channel and row
// that has an item, another page an entry for each mapped control.
std::vector<MapEntry> BuildMapping()
{
    std::vector<MapEntry> out;
    for (Page page : kAllPages) {
        const int per = GridRowsPerChannel(page);
        if (per > 0) {
            for (int ch = 0; ch < kGridChannels; ++ch) {
                const auto rows = GridRows(page, ch);
                const auto items = RowItems(page, ch);
                for (int k = 0; k < per; ++k) {
                    // Titles and the relays' expansion rows have no item, so they get no entry,
                    // though they still count in the row numbers.
                    if (items[static_cast<size_t>(k)].itemBase < 0)
                        continue;
                    // For a grid entry the control field is the row in the whole list. On the
                    // input page, row 4 of channel index 2 becomes control 2 * 8 + 4 = 20 and item
                    // 337 + 2 = 339.
                    MapEntry e{page, true, ch * per + k, items[static_cast<size_t>(k)].itemBase + ch,
                               items[static_cast<size_t>(k)].kind};
                    // The list is taken from the row description, so the texts offered in the cell
                    // and those matched in MakeValue come from one source.
                    if (e.kind == Kind::Choice)
                        e.choices = rows[static_cast<size_t>(k)].choices;
                    out.push_back(e);
                }
            }
            continue;
        }
        for (const ControlItem& c : PageControls(page)) {
            MapEntry e{page, false, c.control, c.item, c.kind};
            // The count is the limit against which ShowValue checks a stored index. A combo box
            // with no list in ComboEntries would get 0, and then no index would be accepted.
            if (c.kind == Kind::Index || c.kind == Kind::Socket)
                e.comboCount = static_cast<int>(ComboEntries(page, c.control).size());
            out.push_back(e);
        }
    }
    return out;
}

// Built on the first call, which C++ makes safe against several threads arriving at once. The
// vector is constant afterwards, so pointers to its entries stay valid until the program ends.
const std::vector<MapEntry>& MappingStore()
{
    static const std::vector<MapEntry> mapping = BuildMapping();
    return mapping;
}

// Lists the entries in the order in which they are to be written, which differs from the order of
// the pages and tables. A control that has a mapping but is not named here does not appear in the
// result.
std::vector<const MapEntry*> BuildWriteOrder()
{
    std::vector<const MapEntry*> out;
    auto control = [&](Page page, int id) {
        // An id without a mapping is dropped silently, so a mistyped page or id shows up as a
        // missing entry and not as an error.
        if (const MapEntry* e = EntryForControl(page, false, id))
            out.push_back(e);
    };
    auto controls = [&](Page page, std::initializer_list<int> ids) {
        for (int id : ids)
            control(page, id);
    };
    auto gridRows = [&](Page page, int channel, std::initializer_list<int> rows) {
        // Uses the same row formula as BuildMapping, since the lookup compares the row number
        // exactly.
        const int per = GridRowsPerChannel(page);
        for (int k : rows)
            if (const MapEntry* e = EntryForControl(page, true, channel * per + k))
                out.push_back(e);   // the relays' expansion rows have none
    };
    // The sockets of this page are left for a later step, so the page's entries do not stand
    // together in the result.
    controls(Page::DtuBase, {dtubase::IdCentreCountCombo, dtubase::IdMainAddressEdit, dtubase::IdCentre2AddressEdit,
                             dtubase::IdCentre3AddressEdit, dtubase::IdCentre4AddressEdit,
                             dtubase::IdCentre5AddressEdit, dtubase::IdMainPortEdit, dtubase::IdCentre2PortEdit,
                             dtubase::IdCentre3PortEdit, dtubase::IdCentre4PortEdit, dtubase::IdCentre5PortEdit,
                             dtubase::IdBackupAddressEdit, dtubase::IdBackupPortEdit});
    controls(Page::PhoneNum, {phonenum::IdNumbers1Edit, phonenum::IdNumbers2Edit, phonenum::IdNumbers3Edit,
                              phonenum::IdNumbers4Edit, phonenum::IdSmsFormatCombo, phonenum::IdUploadStyleCombo});
    // Within a channel the rows are named so that the item numbers rise: rows 1, 2, 5, 6, 7, 3, 4
    // have the bases 98, 106, 130, 138, 146, 329, 337. All rows of one channel come before the
    // next channel.
    for (int ch = 0; ch < kGridChannels; ++ch)
        gridRows(Page::IoInput, ch, {1, 2, 5, 6, 7, 3, 4});
    for (int ch = 0; ch < kGridChannels; ++ch)
        gridRows(Page::IoOutput, ch, {1, 2, 3, 4, 5, 6});
    // Rising item numbers again. Row 12 comes before rows 6 and 5 because their bases are 266, 274
    // and 282.
    for (int ch = 0; ch < kGridChannels; ++ch)
        gridRows(Page::Adc, ch, {1, 2, 3, 4, 7, 8, 9, 12, 6, 5, 13, 14, 15, 10, 11});
    control(Page::Modbus, modbus::IdRtuModeCombo);
    // Here the item numbers do not rise: 393 is followed by 419, 418 and then 394. The order
    // cannot be had by sorting the items.
    controls(Page::RtuSet, {rtuset::IdAdminNumbersEdit, rtuset::IdCounterFunctionCombo, rtuset::IdCounterModeCombo,
                            rtuset::IdCounterInitialEdit, rtuset::IdAlarmFunctionCombo, rtuset::IdAlarmTextEdit,
                            rtuset::IdAlarmNumbersEdit, rtuset::IdAlarmUpperLimitEdit, rtuset::IdRepeatCountEdit,
                            rtuset::IdReportIntervalEdit, rtuset::IdUploadStyleCombo, rtuset::IdRepeatIntervalEdit});
    controls(Page::DtuBase, {dtubase::IdMainSocketCombo, dtubase::IdCentre2SocketCombo, dtubase::IdCentre3SocketCombo,
                             dtubase::IdCentre4SocketCombo, dtubase::IdCentre5SocketCombo});
    // The MODBUS mode and address close the list, though their items 83 and 84 are lower than
    // those of most entries before them.
    controls(Page::Modbus, {modbus::IdModbusModeCombo, modbus::IdAddressEdit});
    return out;
}

// A stored value as the windows show it.
std::string Shown8(std::string_view gbk) { return platform::GbkToUtf8(gbk); }

std::string DecimalText(int value) { return std::to_string(value); }

} // namespace

// Gives the texts for a cell's combo box in the order of their values, with the text for unlisted
// values sorted in at the number it is written as. For kInputFunctionList this puts Disable, 0,
// before Enable, 1, although Enable is the listed entry.
std::vector<BilingualText> ChoiceList::EditorTexts() const
{
    std::vector<std::pair<int, BilingualText>> byValue;
    for (const ChoiceEntry& e : entries)
        byValue.emplace_back(e.value, e.text);
    if (hasOther)
        byValue.emplace_back(otherValue, other);
    // The sort is stable, so entries of equal value would keep the order of the table, with the
    // text for unlisted values after them.
    std::stable_sort(byValue.begin(), byValue.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<BilingualText> out;
    for (const auto& [v, t] : byValue)
        out.push_back(t);
    return out;
}

// Finds the dialog template of a page. The switch has no default, which lets a compiler warn of a
// page without a case. The 0 at the end answers a value outside the cases.
int PageTemplate(Page page)
{
    switch (page) {
    case Page::IoInput: return ids::grid::kIoInputTemplate;
    case Page::IoOutput: return ids::grid::kIoOutputTemplate;
    case Page::Adc: return ids::grid::kAdcTemplate;
    case Page::RtuSet: return rtuset::kTemplate;
    case Page::Modbus: return modbus::kTemplate;
    case Page::DtuBase: return dtubase::kTemplate;
    case Page::PhoneNum: return phonenum::kTemplate;
    }
    return 0;
}

// A view of the shared list, not a copy. It may be kept, because the list lives as long as the
// program.
std::span<const MapEntry> Mapping() { return MappingStore(); }

// Keeps the order of the mapping. The vector is new for each call, but its pointers lead into the
// shared list and must not be deleted.
std::vector<const MapEntry*> PageEntries(Page page)
{
    std::vector<const MapEntry*> out;
    for (const MapEntry& e : MappingStore())
        if (e.page == page)
            out.push_back(&e);
    return out;
}

// Searches from the front and returns the first match, or null for an item that no page shows.
// Item numbers must therefore be unique over all pages, or the later entry could not be reached
// this way.
const MapEntry* EntryForItem(int item)
{
    for (const MapEntry& e : MappingStore())
        if (e.item == item)
            return &e;
    return nullptr;
}

// gridCell tells whether the number is a grid row or a control id, as both are kept in the same
// field. Null comes back for title rows and expansion rows too.
const MapEntry* EntryForControl(Page page, bool gridCell, int control)
{
    for (const MapEntry& e : MappingStore())
        if (e.page == page && e.gridCell == gridCell && e.control == control)
            return &e;
    return nullptr;
}

// Building the order looks up entries and so builds the mapping first. The order is then kept for
// good, like the mapping it points into.
std::span<const MapEntry* const> WriteOrder()
{
    static const std::vector<const MapEntry*> order = BuildWriteOrder();
    return order;
}

int DecimalValue(std::string_view text) { return platform::DecimalValue(text); }

// Turns a stored value into what the control is to display. The result is a text for edits and
// grid cells, or a selection for combo boxes of kind Index and Socket.
Shown ShowValue(const MapEntry& entry, std::string_view storedGbk, bool chinese)
{
    Shown s;
    switch (entry.kind) {
    case Kind::Text:
    case Kind::Number:
        s.what = Shown::What::Text;
        s.text = Shown8(storedGbk);
        return s;
    case Kind::Index: {
        const int v = DecimalValue(storedGbk);
        s.what = Shown::What::Selection;
        // An index outside the list becomes -1, no selection. With the three entries of
        // kUploadStyle, 2 is selected and 3 gives -1. MakeValue then makes nothing of -1, so the
        // stored value is left alone.
        s.selection = v >= 0 && v < entry.comboCount ? v : -1;
        return s;
    }
    case Kind::Socket:
        s.what = Shown::What::Selection;
        // The second entry stands for every value but 10, not just for the 11 that MakeValue
        // writes for it.
        s.selection = DecimalValue(storedGbk) == 10 ? 0 : 1;
        return s;
    case Kind::Choice: {
        // A choice entry without a list leaves the result as it was initialised.
        if (!entry.choices)
            return s;
        const int v = DecimalValue(storedGbk);
        // Listed values take precedence. The text for the remaining values is used only after no
        // entry has matched.
        for (const ChoiceEntry& c : entry.choices->entries)
            if (c.value == v) {
                s.what = Shown::What::Text;
                s.text = c.text.Pick(chinese);
                return s;
            }
        // A list without such a text, like kInputModbusList with a stored 7, leaves the result as
        // it was initialised, and no text is set.
        if (entry.choices->hasOther) {
            s.what = Shown::What::Text;
            s.text = entry.choices->other.Pick(chinese);
        }
        return s;
    }
    }
    return s;
}

// The way back from ShowValue: makes the text to store from the control's content. An empty
// optional means that the control gives no value, which is not the same as an empty string.
std::optional<std::string> MakeValue(const MapEntry& entry, const ControlContent& content, bool chinese)
{
    switch (entry.kind) {
    case Kind::Text:
    case Kind::Number:
        // Bytes handed over in filledGbk are returned as they are. Conversion to UTF-8 and back
        // need not reproduce every byte, and a difference would look like an edit.
        if (content.filledGbk)
            return *content.filledGbk;
        return platform::Utf8ToGbk(content.text);
    case Kind::Index:
        if (content.selection < 0)
            return std::nullopt;
        return DecimalText(content.selection);
    case Kind::Socket:
        if (content.selection < 0)
            return std::nullopt;
        // The inverse of the test in ShowValue: selection 0 becomes 10, any later one 11.
        return DecimalText(content.selection == 0 ? 10 : 11);
    case Kind::Choice:
        if (entry.choices) {
            // Texts are compared whole and in one language, so chinese must have the same value as
            // when the cell was filled. With the other language no text that differs between the
            // two would match.
            for (const ChoiceEntry& c : entry.choices->entries)
                if (content.text == c.text.Pick(chinese))
                    return DecimalText(c.value);
            if (entry.choices->hasOther && content.text == entry.choices->other.Pick(chinese))
                return DecimalText(entry.choices->otherValue);
        }
        // A text that matches nothing, such as that of an empty cell, makes 0.
        return DecimalText(0);
    }
    return std::nullopt;
}

// Decides whether a made value counts as a change from the stored one. No value made means no
// change.
bool Differs(const MapEntry& entry, const std::optional<std::string>& made, std::string_view storedGbk)
{
    if (!made)
        return false;
    // Text is compared byte for byte, so 07 against 7 is a change. The other kinds are compared as
    // numbers, where just the result of DecimalValue counts.
    if (entry.kind == Kind::Text)
        return *made != storedGbk;
    return DecimalValue(*made) != DecimalValue(storedGbk);
}

// Joins MakeValue and Differs. An empty result has two causes that the caller cannot tell apart:
// the control gave no value, or the value equals the stored one. In both cases there is nothing to
// write.
std::optional<std::string> ValueToWrite(const MapEntry& entry, const ControlContent& content,
                                        std::string_view storedGbk, bool chinese)
{
    auto made = MakeValue(entry, content, chinese);
    if (!Differs(entry, made, storedGbk))
        return std::nullopt;
    return made;
}

// Describes one channel's block, with the title at index 0. The channel matters on the output page
// alone, where it chooses between optocoupler and relay rows.
std::span<const GridRow> GridRows(Page page, int channel)
{
    switch (page) {
    case Page::IoInput: return kInputRows;
    case Page::IoOutput: return IsRelay(page, channel) ? std::span<const GridRow>(kRelayRows) : kOptoRows;
    case Page::Adc: return kAnalogRows;
    default: return {};
    }
}

// These numbers must equal the lengths of the row and item tables, as BuildMapping and SetUpGrid
// index the tables up to them without a check. The 0 marks a page without a grid.
int GridRowsPerChannel(Page page)
{
    switch (page) {
    case Page::IoInput: return 8;
    case Page::IoOutput: return 7;
    case Page::Adc: return 16;
    default: return 0;
    }
}

// Relays are numbered afresh from 1: output channel index 4 gives 4 - 3 = 1, while channel index
// 3, the last optocoupler, gives 4. On the other pages index 4 gives 5.
int GridTitleNumber(Page page, int channel) { return IsRelay(page, channel) ? channel - 3 : channel + 1; }

// Takes a row of the whole list. Row 32 is row 4 of channel index 4, a relay, and so an expansion
// row. Row 4 has the same place in its block but belongs to an optocoupler.
bool IsExpansionRow(Page page, int row)
{
    if (page != Page::IoOutput || row < 0 || row >= kGridChannels * 7)
        return false;
    // The 7 is the block length of the output page and has to change together with
    // GridRowsPerChannel.
    const int k = row % 7;
    return IsRelay(page, row / 7) && (k == 4 || k == 5);
}

const BilingualText kGridItemHeading{"配置项", "Configuration Item"};
const BilingualText kGridValueHeading{"配置值", "Configuration Value"};

// Gives the texts of a combo box in the order of its entries, or an empty span for an unknown
// control. BuildMapping takes the number of valid indexes from here, so a list must have as many
// entries as the box that it describes.
std::span<const BilingualText> ComboEntries(Page page, int control)
{
    switch (page) {
    case Page::RtuSet:
        switch (control) {
        case rtuset::IdCounterFunctionCombo:
        case rtuset::IdAlarmFunctionCombo: return kOffOn;
        case rtuset::IdUploadStyleCombo: return kUploadStyle;
        case rtuset::IdCounterModeCombo: return kCounterMode;
        }
        break;
    case Page::Modbus:
        switch (control) {
        case modbus::IdModbusModeCombo: return kModbusMode;
        case modbus::IdRtuModeCombo: return kRtuMode;
        case modbus::IdClockSourceCombo: return kClockSource;
        case modbus::IdWeekdayCombo: return kWeekdays;
        }
        break;
    case Page::DtuBase:
        switch (control) {
        // Given here although FilledCombos leaves this box out, so the texts must agree with the
        // list in the template.
        case dtubase::IdCentreCountCombo: return kCentreCount;
        case dtubase::IdMainSocketCombo:
        case dtubase::IdCentre2SocketCombo:
        case dtubase::IdCentre3SocketCombo:
        case dtubase::IdCentre4SocketCombo:
        case dtubase::IdCentre5SocketCombo: return kSocketFunction;
        }
        break;
    case Page::PhoneNum:
        switch (control) {
        case phonenum::IdSmsFormatCombo: return kSmsFormat;
        case phonenum::IdUploadStyleCombo: return kDataUpload;
        }
        break;
    default: break;
    }
    return {};
}

// Names the combo boxes whose lists are filled by the program. Each of them needs a list in
// ComboEntries for the same page.
std::vector<int> FilledCombos(Page page)
{
    switch (page) {
    case Page::RtuSet:
        return {rtuset::IdCounterFunctionCombo, rtuset::IdAlarmFunctionCombo, rtuset::IdUploadStyleCombo,
                rtuset::IdCounterModeCombo};
    case Page::Modbus:
        // The weekday and clock source boxes are filled too, although they have no entry in the
        // mapping.
        return {modbus::IdModbusModeCombo, modbus::IdRtuModeCombo, modbus::IdWeekdayCombo, modbus::IdClockSourceCombo};
    case Page::DtuBase:   // the centre count's list is the template's
        return {dtubase::IdMainSocketCombo, dtubase::IdCentre2SocketCombo, dtubase::IdCentre3SocketCombo,
                dtubase::IdCentre4SocketCombo, dtubase::IdCentre5SocketCombo};
    case Page::PhoneNum: return {phonenum::IdSmsFormatCombo, phonenum::IdUploadStyleCombo};
    default: return {};
    }
}

// The grid pages get an empty span, because SetUpGrid writes their labels into the grid itself.
std::span<const ControlText> PageTexts(Page page)
{
    switch (page) {
    case Page::RtuSet: return kRtuSetTexts;
    case Page::Modbus: return kModbusTexts;
    case Page::DtuBase: return kDtuBaseTexts;
    case Page::PhoneNum: return kPhoneNumTexts;
    default: return {};
    }
}

} // namespace remoteconfig
