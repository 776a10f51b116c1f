// The four pages of plain controls: counter, report and alarm; Modbus and clock; centre
// servers; SMS numbers.
#include "remoteconfig/ConfigPages.h"

#include <algorithm>

#include <wx/datectrl.h>
#include <wx/spinbutt.h>
#include <wx/timectrl.h>

#include "platform/ui/Timers.h"
#include "remoteconfig/PageWindows.h"

namespace remoteconfig {
namespace {

bool AllPresent(const CConfigPage& page, std::initializer_list<int> ids)
{
    for (int id : ids)
        if (!page.Control(id))
            return false;
    return true;
}

} // namespace

// ---- counter, report and alarm

bool CRTUSetDlg::OnInitDialog()
{
    if (!AllPresent(*this, {1008, 1009, 1038, 1047, 1012, 1017, 1018, 1036, 1039, 1040, 1041, 1042}))
        return false;
    Control(1008)->DisableFocusFromKeyboard();   // the counter function has no tab stop
    FillCombos();
    SetPageTexts();
    return true;
}

namespace {
void EnableRtuSettings(const CConfigPage& page, bool enable)
{
    for (int id : {1008, 1009, 1038, 1047, 1012, 1017, 1018, 1036, 1039, 1042})
        if (wxWindow* w = page.Control(id))
            w->Enable(enable);
}
} // namespace

void CRTUSetDlg::DisableSettings() { EnableRtuSettings(*this, false); }

void CRTUSetDlg::EnableSettings() { EnableRtuSettings(*this, true); }

// ---- centre servers

bool CDTUBaseDlg::OnInitDialog()
{
    if (!AllPresent(*this, {1008, 1009, 1037, 1038, 1047, 1048, 1012, 1017, 1018, 1036, 1039, 1040, 1041, 1042, 1043,
                            1044, 1045, 1046}))
        return false;
    FillCombos();
    SetPageTexts();
    return true;
}

// ---- SMS numbers

bool CPhoneNum::OnInitDialog()
{
    if (!AllPresent(*this, {1009, 1037, 1012, 1013, 1014, 1015}))
        return false;
    SetPageTexts();
    FillCombos();
    return true;
}

// ---- Modbus and clock

CModbusDlg::CModbusDlg() : CConfigPage(Page::Modbus) {}

// Defined here, where Timers.h is included, so that the destruction of timers_ sees the complete
// TimerSet type.
CModbusDlg::~CModbusDlg() = default;

bool CModbusDlg::OnInitDialog()
{
    modbusModeCombo = dynamic_cast<wxComboBox*>(Control(1008));
    rtuModeCombo = dynamic_cast<wxComboBox*>(Control(1009));
    clockSourceCombo = dynamic_cast<wxComboBox*>(Control(1037));
    weekdayCombo = dynamic_cast<wxComboBox*>(Control(1038));
    addressEdit = dynamic_cast<wxTextCtrl*>(Control(1012));
    timeEdit = dynamic_cast<wxTextCtrl*>(Control(1017));
    datePicker = dynamic_cast<wxDatePickerCtrl*>(Control(1051));
    timePicker = dynamic_cast<wxTimePickerCtrl*>(Control(1053));
    setTimeButton = dynamic_cast<wxButton*>(Control(1013));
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
    // The timers stop before the pointers are cleared, so no further tick is due for a window that
    // is gone. The clock, the callback and the last time parameter are kept.
    timers_.reset();
    modbusModeCombo = rtuModeCombo = clockSourceCombo = weekdayCombo = nullptr;
    addressEdit = timeEdit = nullptr;
    datePicker = nullptr;
    timePicker = nullptr;
    setTimeButton = nullptr;
}

void CModbusDlg::SetRtcSetEvent(std::function<void()> setEvent) { setEvent_ = std::move(setEvent); }

// Returns a copy made under the lock, so the caller may be on another thread than the one on which
// OnSetTime replaces the string.
std::string CModbusDlg::RtcTimeParameter() const
{
    std::lock_guard<std::mutex> lock(parameterLock_);
    return rtcTimeParameter_;
}

void CModbusDlg::EnableSetTime(bool enable)
{
    if (setTimeButton)
        setTimeButton->Enable(enable);
}

// The pointer is kept and not owned, so the clock must outlive its use here. Null brings back the
// system clock.
void CModbusDlg::SetClock(platform::IClock* clock) { clock_ = clock; }

ClockTime CModbusDlg::Now() const
{
    platform::IClock& clock = clock_ ? *clock_ : platform::SystemClock();
    return LocalClockTime(clock.UnixTime());
}

// Reads date and time separately. If the date is invalid or a picker is absent, the fields
// concerned keep the initial values of ClockTime.
ClockTime CModbusDlg::PickedTime() const
{
    ClockTime t;
    if (datePicker) {
        const wxDateTime date = datePicker->GetValue();
        if (date.IsValid()) {
            t.year = date.GetYear();
            // wxDateTime counts months from 0, ClockTime from 1: March arrives as 2 and becomes 3.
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
    if (timeEdit)
        timeEdit->ChangeValue(wxString::FromUTF8(ClockDisplayText(Now())));
}

// The time picker of this toolkit is an edit with a spin button beside it, but it leaves
// both parts at its top left corner when it is created hidden from a template: the spin
// button then covers the time. Give the edit the width the spin button leaves.
void CModbusDlg::LayOutTimePicker()
{
    // The parts are found by type among the child windows. Where the picker is not built from an
    // edit and a spin button, its layout is left alone.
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
    // The spin button gets at most half the width, and the edit ends 2 pixels before it. With a
    // client width of 100 and a best width of 20, the edit is 78 wide and the button starts at 80.
    const int spinWidth = std::min(spin->GetBestSize().x, size.x / 2);
    text->SetSize(0, 0, size.x - spinWidth - 2, size.y);
    spin->SetSize(size.x - spinWidth, 0, spinWidth, size.y);
}

void CModbusDlg::OnSelchangeRtcMode()
{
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
