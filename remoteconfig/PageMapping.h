// The seven configuration pages as data, without windows: which configuration item every
// page control and grid value cell stands for, how a stored value is shown in it, how its
// content becomes a value again and when that value is to be sent, the order in which the
// write compares and sends, the grids' rows and the pages' combo lists.
//
// Texts: the windows' texts are UTF-8 here (as the literals are written); stored values
// and the values made for sending are the device's bytes (GBK). The language of a choice
// row's texts is given by `chinese` (LanguageFlag != 0).
//
// Pure data and functions without state. Thread safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace remoteconfig {

// The pages in the order of the dialog's tabs.
enum class Page : uint8_t { IoInput, IoOutput, Adc, RtuSet, Modbus, DtuBase, PhoneNum };
constexpr int kPageCount = 7;

// The dialog template of each page (remoteconfig/ids/ names them).
int PageTemplate(Page page);

// How a control or cell shows and writes its item.
enum class Kind : uint8_t {
    Text,     // shown and written as it is; sent when it differs byte for byte
    Number,   // shown and written as it is; sent when the leading decimal numbers differ
    Index,    // combo selection = decimal value; sent when an entry is selected and differs
    Choice,   // grid cell text from the row's list; written as the list's number of the text
    Socket,   // combo entry 0 for 10, entry 1 otherwise; written 10 or 11
};

// One text of a choice row or combo list, in both languages.
struct BilingualText {
    const char* zh;
    const char* en;
    const char* Pick(bool chinese) const { return chinese ? zh : en; }
};

// A choice row's texts by value. `other`, when set, is shown for every value that the
// entries do not list, and written as `otherValue`.
struct ChoiceEntry {
    int value;
    BilingualText text;
};
struct ChoiceList {
    std::span<const ChoiceEntry> entries;
    bool hasOther = false;
    int otherValue = 0;
    BilingualText other{nullptr, nullptr};
    // The texts as the cell's editor lists them: by the value they write, 0 first.
    std::vector<BilingualText> EditorTexts() const;
};

// One mapped control or grid value cell.
struct MapEntry {
    Page page;
    bool gridCell;     // true: `control` is a grid row (its value column)
    int control;       // control id, or the grid row
    int item;          // the ConfigTable item number
    Kind kind;
    const ChoiceList* choices = nullptr;   // Choice only
    int comboCount = 0;                    // Index and Socket: the entries of the combo
};

// Every mapped control and cell: for each page in tab order, the grids channel by
// channel and row by row, the other pages in the order of their controls.
std::span<const MapEntry> Mapping();
// The entries of one page, in the order of Mapping().
std::vector<const MapEntry*> PageEntries(Page page);
// The entry that shows `item`, or null for an item no page shows.
const MapEntry* EntryForItem(int item);
// The entry of a page's control (or grid row), or null.
const MapEntry* EntryForControl(Page page, bool gridCell, int control);

// The write's order of comparison: 255 entries, each of Mapping() once.
std::span<const MapEntry* const> WriteOrder();

// The leading decimal number of a text: blanks, an optional sign, digits; 0 when there is
// none; saturated at the int range.
int DecimalValue(std::string_view text);

// What a control or cell shows for a stored value.
struct Shown {
    enum class What : uint8_t {
        Text,        // set the text (edit, grid cell, editable combo's edit field)
        Selection,   // select entry `selection` of the combo (-1: no selection)
        Keep,        // leave the control as it is
    };
    What what = What::Keep;
    std::string text;    // UTF-8
    int selection = -1;
};
Shown ShowValue(const MapEntry& entry, std::string_view storedGbk, bool chinese);

// A control's content as it stands.
struct ControlContent {
    std::string text;     // UTF-8: edit text, cell text, combo edit field
    int selection = -1;   // combo selection, -1 for none (and for edits and cells)
    // The stored bytes a fill put into a Text or Number control, while the control still
    // shows what the fill showed: an untouched control gives back the device's own bytes,
    // also those that the window cannot show as they are.
    std::optional<std::string> filledGbk{};
};
// The value text (GBK) that the content gives; nothing for an Index or Socket combo
// without a selection.
std::optional<std::string> MakeValue(const MapEntry& entry, const ControlContent& content, bool chinese);
// Whether a made value is to be sent against the stored value (nothing made: never).
bool Differs(const MapEntry& entry, const std::optional<std::string>& madeGbk, std::string_view storedGbk);
// MakeValue, then the value when it Differs.
std::optional<std::string> ValueToWrite(const MapEntry& entry, const ControlContent& content,
                                        std::string_view storedGbk, bool chinese);

// ---- the grids

enum class RowEditor : uint8_t { None, Choice, Number, Text };

// One row of a grid's channel block. Row 0 is the block's title; `label` may hold one
// "%d" for the channel number.
struct GridRow {
    BilingualText label;
    RowEditor editor;
    const ChoiceList* choices = nullptr;   // Choice rows
};

// A grid page's rows of one channel (0-based): the output page's relays (channels 4-7)
// have their own rows. Empty for the pages without a grid.
std::span<const GridRow> GridRows(Page page, int channel);
// Rows per channel block: 8, 7 and 16; 0 for the other pages.
int GridRowsPerChannel(Page page);
constexpr int kGridChannels = 8;
// The number shown in a block's title: the channel number; on the output page the relays
// count from 1 again.
int GridTitleNumber(Page page, int channel);
// Whether a grid cell's row is one of the relays' expansion rows (no editor, read-only).
bool IsExpansionRow(Page page, int row);
// The grid's column headings.
extern const BilingualText kGridItemHeading;
extern const BilingualText kGridValueHeading;

// ---- the other pages' combo lists and label texts

// The entries of a page's combo box, in list order; empty when the page has no such combo
// or the combo starts empty.
std::span<const BilingualText> ComboEntries(Page page, int control);
// The combo boxes of a page that its start-up fills.
std::vector<int> FilledCombos(Page page);

// A page's texts (labels, group boxes, button): id and the two texts. The template holds
// the Chinese; the start-up sets the English when LanguageFlag is 0.
struct ControlText {
    int id;
    BilingualText text;
};
std::span<const ControlText> PageTexts(Page page);

} // namespace remoteconfig
