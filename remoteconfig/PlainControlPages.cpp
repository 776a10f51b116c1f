// The four pages of plain controls: counter, report and alarm; Modbus and clock; centre
// servers; SMS numbers.
#include "remoteconfig/ConfigPages.h"

#include <algorithm>

#include <wx/datectrl.h>
#include <wx/spinbutt.h>
#include <wx/timectrl.h>

#include "platform/ui/Timers.h"
#include "platform/ui/UiThreadCheck.h"
#include "remoteconfig/ids/DtuBaseIds.h"
#include "remoteconfig/ids/ModbusIds.h"
#include "remoteconfig/ids/PhoneNumIds.h"
#include "remoteconfig/ids/RtuSetIds.h"

namespace remoteconfig {
namespace {

bool AllPresent(const CConfigPage& page, std::initializer_list<int> controls)
{
    for (int id : controls)
        if (!page.Control(id))
            return false;
    return true;
}

} // namespace

// ---- counter, report and alarm

namespace {

// The controls that DisableSettings and EnableSettings reach: every combo box and every edit
// of the counter page but the counter's initial value and the administrator numbers.
constexpr std::initializer_list<int> kRtuSettings = {
    ids::rtuset::IdCounterFunctionCombo, ids::rtuset::IdAlarmFunctionCombo, ids::rtuset::IdUploadStyleCombo,
    ids::rtuset::IdCounterModeCombo,     ids::rtuset::IdAlarmTextEdit,      ids::rtuset::IdAlarmNumbersEdit,
    ids::rtuset::IdAlarmUpperLimitEdit,  ids::rtuset::IdRepeatIntervalEdit, ids::rtuset::IdReportIntervalEdit,
    ids::rtuset::IdRepeatCountEdit,
};

void EnableRtuSettings(const CConfigPage& page, bool enable)
{
    for (int id : kRtuSettings)
        if (wxWindow* w = page.Control(id))
            w->Enable(enable);
}

} // namespace

bool CRTUSetDlg::OnInitDialog()
{
    platform::ui::AssertUiThread();
    namespace id = ids::rtuset;
    if (!AllPresent(*this, kRtuSettings) ||
        !AllPresent(*this, {id::IdCounterInitialEdit, id::IdAdminNumbersEdit}))
        return false;
    Control(id::IdCounterFunctionCombo)->DisableFocusFromKeyboard();   // the template gives it no tab stop
    FillCombos();
    SetPageTexts();
    return true;
}

void CRTUSetDlg::DisableSettings()
{
    platform::ui::AssertUiThread();
    EnableRtuSettings(*this, false);
}

void CRTUSetDlg::EnableSettings()
{
    platform::ui::AssertUiThread();
    EnableRtuSettings(*this, true);
}

// ---- centre servers

bool CDTUBaseDlg::OnInitDialog()
{
    platform::ui::AssertUiThread();
    namespace id = ids::dtubase;
    if (!AllPresent(*this, {id::IdCentreCountCombo,   id::IdMainSocketCombo,    id::IdCentre2SocketCombo,
                            id::IdCentre3SocketCombo, id::IdCentre4SocketCombo, id::IdCentre5SocketCombo,
                            id::IdMainAddressEdit,    id::IdMainPortEdit,       id::IdBackupAddressEdit,
                            id::IdBackupPortEdit,     id::IdCentre2AddressEdit, id::IdCentre2PortEdit,
                            id::IdCentre3AddressEdit, id::IdCentre3PortEdit,    id::IdCentre4AddressEdit,
                            id::IdCentre4PortEdit,    id::IdCentre5AddressEdit, id::IdCentre5PortEdit}))
        return false;
    FillCombos();
    SetPageTexts();
    return true;
}

// ---- SMS numbers

bool CPhoneNum::OnInitDialog()
{
    platform::ui::AssertUiThread();
    namespace id = ids::phonenum;
    if (!AllPresent(*this, {id::IdSmsFormatCombo, id::IdUploadStyleCombo, id::IdNumbers1Edit, id::IdNumbers2Edit,
                            id::IdNumbers3Edit, id::IdNumbers4Edit}))
        return false;
    SetPageTexts();
    FillCombos();
    return true;
}

// ---- Modbus and clock

CModbusDlg::CModbusDlg() : CConfigPage(Page::Modbus) {}

CModbusDlg::~CModbusDlg() = default;

bool CModbusDlg::OnInitDialog()
{
    platform::ui::AssertUiThread();
    namespace id = ids::modbus;
    modbusModeCombo = dynamic_cast<wxComboBox*>(Control(id::IdModbusModeCombo));
    rtuModeCombo = dynamic_cast<wxComboBox*>(Control(id::IdRtuModeCombo));
    clockSourceCombo = dynamic_cast<wxComboBox*>(Control(id::IdClockSourceCombo));
    weekdayCombo = dynamic_cast<wxComboBox*>(Control(id::IdWeekdayCombo));
    addressEdit = dynamic_cast<wxTextCtrl*>(Control(id::IdAddressEdit));
    timeEdit = dynamic_cast<wxTextCtrl*>(Control(id::IdTimeEdit));
    datePicker = dynamic_cast<wxDatePickerCtrl*>(Control(id::IdDatePicker));
    timePicker = dynamic_cast<wxTimePickerCtrl*>(Control(id::IdTimePicker));
    setTimeButton = dynamic_cast<wxButton*>(Control(id::IdSetTime));
    if (!modbusModeCombo || !rtuModeCombo || !clockSourceCombo || !weekdayCombo || !addressEdit || !timeEdit ||
        !datePicker || !timePicker || !setTimeButton) {
        OnWindowGone();
        return false;
    }
    FillCombos();
    SetPageTexts();
    clockSourceCombo->SetSelection(0);
    datePicker->Hide();
    timePicker->Hide();
    weekdayCombo->Hide();
    clockSourceCombo->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnSelchangeRtcMode(); });
    setTimeButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSetTime(); });
    timers_ = std::make_unique<platform::ui::TimerSet>([this](int) { OnTimer(); });
    timers_->Set(kClockTimer, kClockPeriodMs);
    return true;
}

void CModbusDlg::OnWindowGone()
{
    platform::ui::AssertUiThread();
    timers_.reset();
    modbusModeCombo = rtuModeCombo = clockSourceCombo = weekdayCombo = nullptr;
    addressEdit = timeEdit = nullptr;
    datePicker = nullptr;
    timePicker = nullptr;
    setTimeButton = nullptr;
}

void CModbusDlg::SetRtcSetEvent(std::function<void()> setEvent) { setEvent_ = std::move(setEvent); }

std::string CModbusDlg::RtcTimeParameter() const
{
    std::lock_guard<std::mutex> lock(parameterLock_);
    return rtcTimeParameter_;
}

void CModbusDlg::EnableSetTime(bool enable)
{
    platform::ui::AssertUiThread();
    if (setTimeButton)
        setTimeButton->Enable(enable);
}

void CModbusDlg::SetClock(platform::IClock* clock) { clock_ = clock; }

ClockTime CModbusDlg::Now() const
{
    platform::IClock& clock = clock_ ? *clock_ : platform::SystemClock();
    return LocalClockTime(clock.UnixTime());
}

ClockTime CModbusDlg::PickedTime() const
{
    ClockTime t;
    if (datePicker) {
        const wxDateTime date = datePicker->GetValue();
        if (date.IsValid()) {
            t.year = date.GetYear();
            t.month = static_cast<int>(date.GetMonth()) + 1;
            t.day = date.GetDay();
        }
    }
    if (timePicker)
        timePicker->GetTime(&t.hour, &t.minute, &t.second);
    return t;
}

void CModbusDlg::OnTimer()
{
    platform::ui::AssertUiThread();
    if (timeEdit)
        timeEdit->ChangeValue(wxString::FromUTF8(ClockDisplayText(Now())));
}

// The time picker of this toolkit is an edit with a spin button beside it, but it leaves
// both parts at its top left corner when it is created hidden from a template: the spin
// button then covers the time. Give the edit the width the spin button leaves.
void CModbusDlg::LayOutTimePicker()
{
    platform::ui::AssertUiThread();
    wxWindow* text = nullptr;
    wxWindow* spin = nullptr;
    for (wxWindow* child : timePicker->GetChildren()) {
        if (dynamic_cast<wxTextCtrl*>(child))
            text = child;
        else if (dynamic_cast<wxSpinButton*>(child))
            spin = child;
    }
    if (!text || !spin)
        return;
    const wxSize size = timePicker->GetClientSize();
    const int spinWidth = std::min(spin->GetBestSize().x, size.x / 2);
    text->SetSize(0, 0, size.x - spinWidth - 2, size.y);
    spin->SetSize(size.x - spinWidth, 0, spinWidth, size.y);
}

void CModbusDlg::OnSelchangeRtcMode()
{
    platform::ui::AssertUiThread();
    if (!clockSourceCombo)
        return;
    const bool manual = clockSourceCombo->GetSelection() != 0;
    datePicker->Show(manual);
    timePicker->Show(manual);
    weekdayCombo->Show(manual);
    if (manual) {
        LayOutTimePicker();
        const ClockTime t = PickedTime();
        weekdayCombo->SetSelection(WeekdayOf(t.year, t.month, t.day));
    }
}

void CModbusDlg::OnSetTime()
{
    platform::ui::AssertUiThread();
    if (!clockSourceCombo)
        return;
    const wxString source = clockSourceCombo->GetValue();
    ClockTime t;
    if (source.Contains(wxString::FromUTF8("系统")) || source.Contains("System")) {
        t = Now();
    } else {
        t = PickedTime();
        weekdayCombo->SetSelection(WeekdayOf(t.year, t.month, t.day));
    }
    {
        std::lock_guard<std::mutex> lock(parameterLock_);
        rtcTimeParameter_ = RtcTimeParameterFor(t);
    }
    if (setEvent_)
        setEvent_();
}

} // namespace remoteconfig
