// The sort rules of the report lists as plain functions (no window code).
//
// Every rule here is a consistent ordering (a strict weak order), so a standard stable
// sort can use it: a cell is classified once (empty, number, date, text) and cells of
// different classes order by class; within a class by value, texts by their GBK bytes.
// For a column whose cells are all of one kind this gives the same order as comparing
// pairs of cells; mixed columns keep numbers before dates before texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace controls {

// White space trimmed at both ends (blank, tab, CR, LF, VT, FF).
std::string_view TrimBlanks(std::string_view text);

// Non-empty, only digits, at most one '.', '-' only first in a text of two or more
// characters, '+' anywhere.
bool IsNumericText(std::string_view text);

// Leading number as strtod reads it (0 when there is none).
double LeadingNumber(std::string_view text);

// Date and time texts the windows show ("2013-10-21 14:07:30"), also with '/' or '.' between
// the date fields, without seconds or without the time; seconds since 1970-01-01 (no time
// zone). Empty when the text is no date.
std::optional<int64_t> ParseDateTime(std::string_view text);

// Sort key of a cell of the report list.
struct ReportKey {
    enum Kind { Empty = 0, Number = 1, Date = 2, Text = 3 } kind = Empty;
    double number = 0;
    int64_t date = 0;
    std::string text;   // trimmed UTF-8
};
ReportKey MakeReportKey(std::string_view cell);
// -1, 0 or 1.
int CompareReportKeys(const ReportKey& a, const ReportKey& b);

// The eight sort types of the editable list (0 none, 1 integer, 2 floating point by whole
// units, 3 text, 4 number or text, 5 text without case, 6 number or text without case,
// 7 date and time; others as 3).
struct CellKey {
    int group = 0;      // lower groups first
    int64_t integer = 0;
    int64_t date = 0;
    std::string text;   // UTF-8
};
CellKey MakeCellKey(int sortType, std::string_view cell);
int CompareCellKeys(int sortType, const CellKey& a, const CellKey& b);

// The order of rows that a stable sort by `keys` gives (ascending or descending); equal
// rows keep their order in both directions.
template <class Key, class Compare>
std::vector<size_t> StableOrder(const std::vector<Key>& keys, bool ascending, Compare compare);

// Column header text "title,width;title,align,width;..." as the report list
// reads it.
struct HeaderSpecColumn {
    std::string title;
    int align = 0;   // 0 left, 1 centred, 2 right
    int width = 1;
};
// Parses the entries in order; stops (keeping what was read) at an entry without ','.
std::vector<HeaderSpecColumn> ParseHeaderSpec(std::string_view spec);

// Header-click rule: the direction for a click on `column`.
inline bool NextSortAscending(int column, int sortColumn, bool ascending)
{
    return column != sortColumn || !ascending;
}

} // namespace controls

#include <algorithm>
#include <numeric>

template <class Key, class Compare>
std::vector<size_t> controls::StableOrder(const std::vector<Key>& keys, bool ascending, Compare compare)
{
    std::vector<size_t> order(keys.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int c = compare(keys[a], keys[b]);
        return ascending ? c < 0 : c > 0;
    });
    return order;
}
