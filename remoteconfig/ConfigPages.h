// THE REMOTE-CONFIGURATION DIALOG'S CONTRACT WITH ITS SEVEN PAGES.
//
// CRemoteConfig hosts these pages in its tab control and uses only what is
// declared here (and the data of PageMapping.h / ClockText.h):
//   - creating the page windows at each opening:  CreateConfigPages(tabControl), or one by
//     one with PageObject(page).Create(tabControl); the windows end with their parent;
//   - the fill after a load:                       FillConfigPages(ConfigTable);
//   - the write's reads, entry n of WriteOrder():  MakeWriteEntry(n, ConfigTable, item, value),
//     or ReadEntry(entry) and ValueToWrite() of PageMapping.h;
//   - after a confirmed write of a centre item:    ShowItemValue(item, value);
//   - the clock page:                              ModbusPage.SetRtcSetEvent(signal),
//                                                  ModbusPage.RtcTimeParameter(),
//                                                  ModbusPage.EnableSetTime(enable).
// Every function here runs on the UI thread (workers reach them through platform::ui::Invoke),
// except CModbusDlg::RtcTimeParameter, which any thread may call; the fill, the reads and the
// handlers check it (platform::ui::AssertUiThread). Values handed in and out
// are the device's bytes (GBK); the windows show them converted. The pages choose their
// language by protocol::LanguageFlag when their windows are created and when they show or
// read a choice text.
//
// The page objects are globals built without windows during static start-up, in the order
// IoInputPage, IoOutputPage, DtuBasePage, RtuSetPage, ModbusPage, AdcPage, PhoneNumPage, and
// live for the whole run; their windows exist while the dialog is open.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "configcmd/ConfigTable.h"
#include "controls/ListCtrlEx.h"
#include "platform/sys/Clock.h"
#include "remoteconfig/ClockText.h"
#include "remoteconfig/PageMapping.h"

class wxDatePickerCtrl;
class wxTimePickerCtrl;

namespace platform::ui {
class TimerSet;
}

namespace remoteconfig {

// What the seven pages have in common: a window made from the page's template, the fill
// of the mapped controls and their reads.
class CConfigPage {
public:
    explicit CConfigPage(Page page);
    virtual ~CConfigPage();
    CConfigPage(const CConfigPage&) = delete;
    CConfigPage& operator=(const CConfigPage&) = delete;

    Page Which() const { return page_; }
    int TemplateId() const { return PageTemplate(page_); }

    // Creates the page's window from its template as a child of `parent` (shown) and runs
    // the page's start-up. A window of an earlier opening that still exists is destroyed
    // first. Null (with a message on stderr) when the template or one of its controls is
    // missing.
    wxWindow* Create(wxWindow* parent);
    // The page's window; null before Create and once the window has ended.
    wxWindow* Window() const { return window_.get(); }

    // Puts the stored values of every mapped control of the page into it.
    void Fill(const ConfigItem table[kConfigItemCount]);
    // Shows one stored value in the entry's control (an entry of this page).
    void ShowEntry(const MapEntry& entry, std::string_view storedGbk);
    // The entry's control as it stands; empty content while there is no window.
    ControlContent Read(const MapEntry& entry) const;
    // Every entry of PageEntries(Which()), in that order.
    std::vector<ControlContent> ReadAll() const;

    // The control with the id, or null (no window).
    wxWindow* Control(int id) const;

protected:
    // The page's own start-up once its template is loaded: binds its controls, fills its
    // lists, sets the English texts. False when a control is missing.
    virtual bool OnInitDialog() = 0;
    // The window has ended: forget its controls.
    virtual void OnWindowGone() {}
    // The grid of a grid page (null on the other pages).
    virtual CListCtrlEx* Grid() const { return nullptr; }
    // Sets the English texts of PageTexts(Which()) when LanguageFlag is 0.
    void SetPageTexts();
    // Fills the page's combo boxes of FilledCombos(Which()), without selection.
    void FillCombos();

    wxWeakRef<wxPanel> window_;

private:
    Page page_;
    // Per item of a Text or Number control: the text the last fill showed and the bytes it
    // came from.
    std::map<int, std::pair<std::string, std::string>> filled_;
};

// The three grid pages: the grid (CListCtrlEx) with its in-place editors, a choice combo, a
// number edit and a text edit (ids/GridPageIds.h).
class CGridPage : public CConfigPage {
public:
    using CConfigPage::CConfigPage;

protected:
    friend struct GridPageTestAccess;
    CListCtrlEx* grid = nullptr;
    wxComboBox* choiceEditor = nullptr;
    wxTextCtrl* numberEditor = nullptr;
    wxTextCtrl* textEditor = nullptr;

    bool OnInitDialog() override;
    void OnWindowGone() override;
    CListCtrlEx* Grid() const override { return grid; }
    // The grid's set-up: columns, channel blocks, colours, editors and read-only cells.
    void SetUpGrid(EditInitCallback init, EditEndCallback end);
    virtual void RunGridSetUp() = 0;
};

// Digital inputs: 8 channels of 8 rows.
class CIOInputConfig : public CGridPage {
public:
    CIOInputConfig() : CGridPage(Page::IoInput) {}
    void FillInputList();

protected:
    void RunGridSetUp() override { FillInputList(); }
};

// Optocoupler outputs 1-4 and relays 1-4: 8 channels of 7 rows.
class CIOOutDlg : public CGridPage {
public:
    CIOOutDlg() : CGridPage(Page::IoOutput) {}
    void FillOutputList();

protected:
    void RunGridSetUp() override { FillOutputList(); }
};

// Analog inputs: 8 channels of 16 rows.
class CADCDlg : public CGridPage {
public:
    CADCDlg() : CGridPage(Page::Adc) {}
    void InitAnalogGrid();

protected:
    void RunGridSetUp() override { InitAnalogGrid(); }
};

// The grid pages' editor callbacks (column 1 only; a choice editor opens empty of selection,
// leaving it without a choice keeps the cell's text).
int InitInputCellEditor(wxWindow** editor, int row, int column, wxString* text, uintptr_t, CListCtrlEx* list, int);
int EndInputCellEdit(wxWindow** editor, int row, int column, wxString* text, uintptr_t, CListCtrlEx* list, int);
int InitOutputCellEditor(wxWindow** editor, int row, int column, wxString* text, uintptr_t, CListCtrlEx* list, int);
int EndOutputCellEdit(wxWindow** editor, int row, int column, wxString* text, uintptr_t, CListCtrlEx* list, int);
int InitAnalogCellEditor(wxWindow** editor, int row, int column, wxString* text, uintptr_t, CListCtrlEx* list, int);
int EndAnalogCellEdit(wxWindow** editor, int row, int column, wxString* text, uintptr_t, CListCtrlEx* list, int);

// Counter, report and alarm (ids/RtuSetIds.h).
class CRTUSetDlg : public CConfigPage {
public:
    CRTUSetDlg() : CConfigPage(Page::RtuSet) {}
    // Disable or enable every combo box and every edit but the counter's initial value and
    // the administrator numbers.
    void DisableSettings();
    void EnableSettings();

protected:
    bool OnInitDialog() override;
};

// Modbus work mode, slave address, RTU work mode, and the device clock (ids/ModbusIds.h).
class CModbusDlg : public CConfigPage {
public:
    CModbusDlg();
    ~CModbusDlg() override;

    // The dialog hands over how its RtcSetEvent is set (null: Set Time sets nothing).
    void SetRtcSetEvent(std::function<void()> setEvent);
    // The last clock text built by Set Time. Thread safe.
    std::string RtcTimeParameter() const;
    // Set Time enabled or disabled (the clock thread, while it works).
    void EnableSetTime(bool enable);
    // The clock that the display and the system-time choice read (tests: a virtual one).
    void SetClock(platform::IClock* clock);

    // Handlers: Set Time, the clock-source switch, the once-a-second display.
    void OnSetTime();
    void OnSelchangeRtcMode();
    void OnTimer();

    static constexpr int kClockTimer = 100;
    static constexpr unsigned kClockPeriodMs = 1000;

protected:
    bool OnInitDialog() override;
    void OnWindowGone() override;

private:
    friend struct ModbusDlgTestAccess;
    void LayOutTimePicker();

    wxComboBox* modbusModeCombo = nullptr;
    wxComboBox* rtuModeCombo = nullptr;
    wxComboBox* clockSourceCombo = nullptr;
    wxComboBox* weekdayCombo = nullptr;
    wxTextCtrl* addressEdit = nullptr;
    wxTextCtrl* timeEdit = nullptr;
    wxDatePickerCtrl* datePicker = nullptr;
    wxTimePickerCtrl* timePicker = nullptr;
    wxButton* setTimeButton = nullptr;

    ClockTime Now() const;
    ClockTime PickedTime() const;

    mutable std::mutex parameterLock_;
    std::string rtcTimeParameter_;
    std::function<void()> setEvent_;
    platform::IClock* clock_ = nullptr;
    std::unique_ptr<platform::ui::TimerSet> timers_;
};

// Centre servers (ids/DtuBaseIds.h).
class CDTUBaseDlg : public CConfigPage {
public:
    CDTUBaseDlg() : CConfigPage(Page::DtuBase) {}

protected:
    bool OnInitDialog() override;
};

// SMS numbers (ids/PhoneNumIds.h).
class CPhoneNum : public CConfigPage {
public:
    CPhoneNum() : CConfigPage(Page::PhoneNum) {}

protected:
    bool OnInitDialog() override;
};

// The page objects.
extern CIOInputConfig IoInputPage;
extern CIOOutDlg IoOutputPage;
extern CDTUBaseDlg DtuBasePage;
extern CRTUSetDlg RtuSetPage;
extern CModbusDlg ModbusPage;
extern CADCDlg AdcPage;
extern CPhoneNum PhoneNumPage;

// The page object of a page.
CConfigPage& PageObject(Page page);
// The window creation order at an opening: digital inputs, outputs, analog inputs, counter,
// Modbus and clock, centre servers, SMS numbers.
std::array<Page, kPageCount> PageCreationOrder();

// Creates every page's window as a child of `parent`, in the creation order; false when
// one fails (the pages made before it stay).
bool CreateConfigPages(wxWindow* parent);

// The fill of a load: every mapped control of the seven pages from the table; the grids
// first, channel by channel (digital inputs, outputs, analog inputs), then the other pages.
void FillConfigPages(const ConfigItem table[kConfigItemCount]);

// The content of an entry's control as it stands (empty while its page has no window).
ControlContent ReadEntry(const MapEntry& entry);

// Entry n of WriteOrder() made from its control now: true with its item and value (GBK)
// when it is to be sent (it differs from the table's value), false otherwise (also for n
// outside the order).
bool MakeWriteEntry(int n, const ConfigItem table[kConfigItemCount], int& item, std::string& gbkValue);

// Shows a value in the control that stands for `item` (nothing for an item no page shows).
void ShowItemValue(int item, std::string_view gbkValue);

} // namespace remoteconfig
